/*
 * Builds an in-memory file tree and answers reads from it. FromFiles creates the nodes, and
 * ReadFile, ReadDir, IsDir and Sub all resolve their path through Find, which rejects malformed
 * paths before walking down one name at a time. Copies and sub-trees share the same nodes instead
 * of duplicating them.
 */
#include "internal/fs/fs.h"

namespace orvanta::fs {

bool FS::ValidPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty()) return false;
  while (true) {
    std::size_t slash = path.find('/');
    // Without a slash the count is npos, so substr takes the whole remainder as the last name.
    std::string_view elem = path.substr(0, slash);
    // A leading, doubled or trailing slash shows up as an empty name: "a/" yields "a" and then "".
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

FS FS::FromFiles(const std::vector<std::pair<std::string_view, std::string_view>>& files) {
  // Built mutably here, then frozen behind const pointers.
  auto root = std::make_shared<Node>();
  for (const auto& [path, bytes] : files) {
    Node* dir = root.get();
    std::string_view rest = path;
    while (true) {
      std::size_t slash = rest.find('/');
      std::string name(rest.substr(0, slash));
      if (slash == std::string_view::npos) {
        auto file = std::make_shared<Node>();
        file->isDir = false;
        file->bytes = bytes;
        // A path listed twice keeps the later bytes, as the new node replaces the earlier one.
        dir->children[name] = file;
        break;
      }
      auto& child = dir->children[name];
      // Node starts out as a directory, so an intermediate name needs no further setup.
      if (!child) child = std::make_shared<Node>();
      // Casting const away is allowed because each node here was created as a non-const Node.
      dir = const_cast<Node*>(child.get());
      rest.remove_prefix(slash + 1);
    }
  }
  return FS(std::move(root));
}

// Gives a pointer that the tree still owns, so it is valid only while the root is held; op serves
// only to begin the error text.
Result<const FS::Node*> FS::Find(std::string_view op, std::string_view path) const {
  auto fail = [&](std::string_view why) {
    return Fail(std::string(op) + " " + std::string(path) + ": " + std::string(why));
  };
  if (!ValidPath(path)) return fail("invalid argument");
  const Node* node = root_.get();
  if (path == ".") return node;
  while (true) {
    std::size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    // Reached again after each step down, so "a.txt/b" fails here once a.txt proves to be a file.
    if (!node->isDir) return fail("not a directory");
    auto it = node->children.find(name);
    if (it == node->children.end()) return fail("file does not exist");
    node = it->second.get();
    if (slash == std::string_view::npos) return node;
    path.remove_prefix(slash + 1);
  }
}

Result<std::string_view> FS::ReadFile(std::string_view path) const {
  auto node = Find("open", path);
  if (!node) return std::unexpected(node.error());
  if ((*node)->isDir) return Fail("read " + std::string(path) + ": is a directory");
  // This is a view of the original bytes, not a copy.
  return (*node)->bytes;
}

Result<std::vector<Entry>> FS::ReadDir(std::string_view path) const {
  auto node = Find("open", path);
  if (!node) return std::unexpected(node.error());
  if (!(*node)->isDir) return Fail("readdir " + std::string(path) + ": not a directory");
  std::vector<Entry> out;
  for (const auto& [name, child] : (*node)->children) out.push_back({name, child->isDir});
  return out;
}

Result<bool> FS::IsDir(std::string_view path) const {
  auto node = Find("stat", path);
  if (!node) return std::unexpected(node.error());
  return (*node)->isDir;
}

Result<FS> FS::Sub(std::string_view dir) const {
  if (!ValidPath(dir)) return Fail("sub " + std::string(dir) + ": invalid name");
  // The copy shares this tree's root.
  if (dir == ".") return *this;
  auto node = Find("sub", dir);
  if (!node) return std::unexpected(node.error());
  if (!(*node)->isDir) return Fail("sub " + std::string(dir) + ": not a directory");
  // Share ownership with the whole tree so the view keeps it alive.
  return FS(std::shared_ptr<const Node>(root_, *node));
}

}  // namespace orvanta::fs
