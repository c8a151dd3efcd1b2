#pragma once
// FS is a read-only file tree held in memory: the asset files built into the program.
// Paths are relative, "/" between names, with "." for the tree's root. Entries carry no
// modification time. The bytes are not owned: they must outlive the tree (for the
// embedded assets they live as long as the program).

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/errors/error.h"

namespace orvanta::fs {

struct Entry {
  std::string name;  // base name
  bool isDir = false;
};

class FS {
 public:
  // FromFiles builds a tree from (path, bytes) pairs; directories are implied by the paths.
  static FS FromFiles(const std::vector<std::pair<std::string_view, std::string_view>>& files);

  // ValidPath reports whether path is "." or names separated by "/" with no empty,
  // "." or ".." element and no leading or trailing "/".
  static bool ValidPath(std::string_view path);

  // ReadFile gives a file's bytes, or an error for a missing name or a directory.
  Result<std::string_view> ReadFile(std::string_view path) const;
  // ReadDir lists a directory's entries in byte order of their names.
  Result<std::vector<Entry>> ReadDir(std::string_view path) const;
  // IsDir gives whether path is a directory, or an error when it does not exist.
  Result<bool> IsDir(std::string_view path) const;
  // Sub gives the tree rooted at directory dir.
  Result<FS> Sub(std::string_view dir) const;

 private:
  struct Node {
    bool isDir = true;
    std::string_view bytes;
    std::map<std::string, std::shared_ptr<const Node>, std::less<>> children;
  };
  explicit FS(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
  Result<const Node*> Find(std::string_view op, std::string_view path) const;

  std::shared_ptr<const Node> root_;
};

}  // namespace orvanta::fs
