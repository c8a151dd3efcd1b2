#include "web_templates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "internal/assets/assets.h"

namespace orvanta::web {
namespace {

using testing::HasSubstr;
using testing::Not;

// parsedPaths gives the paths of the "Parsing template: " lines in a captured log.
std::vector<std::string> parsedPaths(const std::string& log) {
  std::vector<std::string> out;
  static const std::regex line(R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d) Parsing template: ([^\n]*)\n)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[2]);
  return out;
}

// Start-up logs one line per template file, in the walk's byte order, and none for the stylesheet.
TEST(ParseWebTemplatesTest, LogsEveryTemplateFileInOrder) {
  testing::internal::CaptureStderr();
  auto set = parseWebTemplates();
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(set.has_value()) << set.error().message;
  EXPECT_THAT(
      parsedPaths(log),
      testing::ElementsAre("templates/dashboard.html", "templates/layout.html", "templates/login.html",
                           "templates/partials/admin.html", "templates/partials/assets.html",
                           "templates/partials/companies.html", "templates/partials/document_upload.html",
                           "templates/partials/invoice_search.html", "templates/partials/invoice_search_results.html",
                           "templates/partials/job_search_inputs.html", "templates/partials/job_search_results.html",
                           "templates/partials/jobs.html"));
  EXPECT_THAT(log, Not(HasSubstr("styles.css")));
}

// Only files whose extension is exactly ".html" are parsed; others are passed over without an error.
TEST(ParseWebTemplatesTest, SkipsOtherExtensions) {
  auto tree = fs::FS::FromFiles({{"templates/a.HTML", "{{"},
                                 {"templates/b.htm", "{{"},
                                 {"templates/c.html.bak", "{{"},
                                 {"templates/html", "{{"},
                                 {"templates/sub/d.html", "<p>d</p>"},
                                 {"static/e.html", "{{"}});
  testing::internal::CaptureStderr();
  auto set = parseWebTemplatesFrom(tree);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(set.has_value()) << set.error().message;
  EXPECT_THAT(parsedPaths(log), testing::ElementsAre("templates/sub/d.html"));
  EXPECT_TRUE(set->Has("d.html"));
  EXPECT_FALSE(set->Has("a.HTML"));
  EXPECT_FALSE(set->Has("b.htm"));
}

// A syntax error stops the walk at that file and is given back naming the file and line.
TEST(ParseWebTemplatesTest, SyntaxErrorStopsTheWalk) {
  auto tree = fs::FS::FromFiles({{"templates/a.html", "<p>a</p>"},
                                 {"templates/b.html", "<p>\r\n{{if .x}}b</p>"},
                                 {"templates/c.html", "<p>c</p>"}});
  testing::internal::CaptureStderr();
  auto set = parseWebTemplatesFrom(tree);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(set.has_value());
  EXPECT_THAT(set.error().message, HasSubstr("template: b.html:2:"));
  EXPECT_THAT(parsedPaths(log), testing::ElementsAre("templates/a.html", "templates/b.html"));
}

// A tree without a templates directory is an error, not an empty set.
TEST(ParseWebTemplatesTest, MissingDirectoryFails) {
  auto tree = fs::FS::FromFiles({{"static/css/styles.css", "p{}"}});
  EXPECT_FALSE(parseWebTemplatesFrom(tree).has_value());
}

// A later file's block replaces an earlier one of the same name unless it is blank.
TEST(ParseWebTemplatesTest, LaterDefinitionWins) {
  auto tree = fs::FS::FromFiles({{"templates/a.html", "{{define \"x\"}}a{{end}}"},
                                 {"templates/b.html", "{{define \"x\"}}b{{end}}"},
                                 {"templates/c.html", "{{define \"x\"}}\r\n{{end}}"}});
  testing::internal::CaptureStderr();
  auto set = parseWebTemplatesFrom(tree);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(set.has_value());
  std::string out;
  ASSERT_TRUE(set->Execute(out, "x", Value()).has_value());
  EXPECT_EQ(out, "b");
}

// The static subtree holds the stylesheet under css/ and the console's script under js/.
TEST(GetStaticFSTest, RootedAtStatic) {
  auto tree = GetStaticFS();
  ASSERT_TRUE(tree.has_value());
  auto entries = tree->ReadDir(".");
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "css");
  EXPECT_EQ((*entries)[1].name, "js");
  auto css = tree->ReadFile("css/styles.css");
  ASSERT_TRUE(css.has_value());
  EXPECT_THAT(std::string(*css), HasSubstr("@media (prefers-color-scheme: dark)"));
  auto js = tree->ReadFile("js/console.js");
  ASSERT_TRUE(js.has_value());
  EXPECT_THAT(std::string(*js), HasSubstr("htmx:responseError"));
}

// Every embedded asset has CR LF line ends only, and every partial is one define block
// ending at its {{end}} (invoice_search_results.html with one CR LF after it).
TEST(EmbeddedAssetsTest, LineEndsAndBlockShape) {
  const fs::FS& tree = assets::Tree();
  std::vector<std::string> files = {"static/css/styles.css", "static/js/console.js", "templates/dashboard.html",
                                    "templates/layout.html", "templates/login.html"};
  auto partials = tree.ReadDir("templates/partials");
  ASSERT_TRUE(partials.has_value());
  for (const auto& e : *partials) files.push_back("templates/partials/" + e.name);
  ASSERT_EQ(files.size(), 14u);
  for (const std::string& path : files) {
    auto bytes = tree.ReadFile(path);
    ASSERT_TRUE(bytes.has_value()) << path;
    std::string_view b = *bytes;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (b[i] == '\n') {
        ASSERT_TRUE(i > 0 && b[i - 1] == '\r') << path << " has a bare line feed at byte " << i;
      }
    if (path.ends_with("layout.html") || path.ends_with("login.html") || path.starts_with("static/")) continue;
    EXPECT_TRUE(b.starts_with("{{define \"")) << path;
    std::string_view tail = path.ends_with("invoice_search_results.html") ? "{{end}}\r\n" : "{{end}}";
    EXPECT_TRUE(b.ends_with(tail)) << path;
  }
}

// Every class the templates use (but the few left unstyled) has a rule in the stylesheet.
TEST(EmbeddedAssetsTest, StylesheetCoversTemplateClasses) {
  const fs::FS& tree = assets::Tree();
  std::string css(*tree.ReadFile("static/css/styles.css"));
  std::string light = css.substr(0, css.find("@media"));
  std::set<std::string> classes = {"error", "success-button", "caution-button", "warning-button"};
  std::vector<std::string> paths = {"templates/layout.html", "templates/login.html", "templates/dashboard.html"};
  auto partials = tree.ReadDir("templates/partials");
  ASSERT_TRUE(partials.has_value());
  for (const auto& e : *partials) paths.push_back("templates/partials/" + e.name);
  static const std::regex attr(R"re(class="([^"{]*)")re");
  for (const std::string& p : paths) {
    std::string text(*tree.ReadFile(p));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), attr); it != std::sregex_iterator(); ++it) {
      std::string list = (*it)[1];
      std::regex word(R"(\S+)");
      for (auto w = std::sregex_iterator(list.begin(), list.end(), word); w != std::sregex_iterator(); ++w)
        classes.insert((*w)[0]);
    }
  }
  for (const char* unstyled : {"bg-gray-100", "submenu-input", "submenu-button", "submenu-list"})
    classes.erase(unstyled);
  for (const std::string& c : classes) {
    std::regex rule("\\." + c + "[\\s,:.{]");
    EXPECT_TRUE(std::regex_search(light, rule)) << "no rule for ." << c;
  }
  // The dark half leaves the row layout, the indicators and disabled buttons to the light half.
  std::string dark = css.substr(css.find("@media"));
  for (const char* kept : {".inline-input-group", ".htmx-indicator", ":disabled", "fadeIn"})
    EXPECT_THAT(dark, Not(HasSubstr(kept)));
}

}  // namespace
}  // namespace orvanta::web
