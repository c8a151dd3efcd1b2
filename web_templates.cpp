#include "web_templates.h"

#include <string>
#include <string_view>

#include "internal/assets/assets.h"
#include "internal/log/logger.h"

namespace orvanta::web {
namespace {

// webTemplates holds the process-wide set. InitializeWebTemplates replaces it once on the
// start-up thread before any request is served; afterwards it is only read, so request
// threads share it without a lock. Until then it is an empty set that renders nothing.
tmpl::Set& webTemplates() {
  static tmpl::Set set = [] {
    tmpl::Set empty;
    empty.Finalize();
    return empty;
  }();
  return set;
}

// walk visits path and, for a directory, its entries in byte order, each sub-directory's
// entries right after the sub-directory itself. Every ".html" file is parsed into set;
// the first error ends the walk.
Status walk(const fs::FS& tree, const std::string& path, bool isDir, tmpl::Set& set) {
  if (isDir) {
    auto entries = tree.ReadDir(path);
    if (!entries) return std::unexpected(entries.error());
    for (const fs::Entry& entry : *entries) {
      Status st = walk(tree, path + "/" + entry.name, entry.isDir, set);
      if (!st) return st;
    }
    return {};
  }
  if (!path.ends_with(".html")) return {};
  log::Printf("Parsing template: {}", path);
  auto bytes = tree.ReadFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  return set.ParseFile(path, *bytes);
}

}  // namespace

const tmpl::Set& WebTemplates() { return webTemplates(); }

Status InitializeWebTemplates() {
  auto set = parseWebTemplates();
  if (!set) {
    webTemplates() = tmpl::Set();
    webTemplates().Finalize();
    return std::unexpected(set.error());
  }
  webTemplates() = std::move(*set);
  return {};
}

Result<tmpl::Set> parseWebTemplates() { return parseWebTemplatesFrom(assets::Tree()); }

Result<tmpl::Set> parseWebTemplatesFrom(const fs::FS& tree) {
  constexpr std::string_view kRoot = "templates";
  auto isDir = tree.IsDir(kRoot);
  if (!isDir) return std::unexpected(isDir.error());
  tmpl::Set set;
  Status st = walk(tree, std::string(kRoot), *isDir, set);
  if (!st) return std::unexpected(st.error());
  set.Finalize();
  return set;
}

Result<fs::FS> GetStaticFS() { return assets::Tree().Sub("static"); }

}  // namespace orvanta::web
