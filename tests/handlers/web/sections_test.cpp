/*
 * Requests the console's section routes and compares the answer to an htmx request with the one to
 * a plain request. DashboardTest signs in once per test and supplies the cookie that the requests
 * carry. WorkingDirectorySectionTest builds on it by moving the process into a temporary
 * directory, so a test can write a section's template and then see what the next request makes of
 * it.
 */
#include "internal/handlers/web/sections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/handlers/web/dashboard.h"
#include "tests/support/console_fixture.h"
#include "tests/support/log_capture.h"

namespace orvanta::handlers::web {
namespace {

using testsupport::ConsoleTest;
using testsupport::kHtmx;
using testsupport::LogCapture;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class DashboardTest : public ConsoleTest {
 protected:
  std::pair<std::string, std::string> cookie_ = SignedIn();
};

// The dashboard is the whole console page for a plain request and the block alone for htmx.
TEST_F(DashboardTest, BothForms) {
  auto page = Get("/", {cookie_});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.Value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(contains(page.body, "<title>Orvanta Tools</title>"));
  EXPECT_TRUE(contains(page.body, "Welcome to the Orvanta Tools Dashboard."));
  EXPECT_TRUE(contains(page.body, "No jobs found matching your search criteria."));

  auto block = Get("/", {cookie_, {"HX-Request", "true"}});
  EXPECT_TRUE(contains(block.body, "Welcome to the Orvanta Tools Dashboard."));
  EXPECT_FALSE(contains(block.body, "<title>"));
  // The match is case-sensitive, so "TRUE" gets the whole page. Comparing full bodies also
  // requires two renders for one session to be identical, so anything that varies per request
  // would fail here.
  EXPECT_EQ(Get("/", {cookie_, {"HX-Request", "TRUE"}}).body, page.body);
}

// Admin and assets render their define-only files: an empty 200, htmx or not.
TEST_F(DashboardTest, AdminAndAssetsAreEmpty) {
  for (std::string path : {"/admin", "/assets"}) {
    for (bool htmx : {false, true}) {
      // The list is rebuilt on each pass, so the htmx header of one request can't leak into the
      // next.
      testsupport::HeaderList headers{cookie_};
      if (htmx) headers.push_back(kHtmx);
      auto res = Get(path, headers);
      EXPECT_EQ(res.status, 200) << path;
      EXPECT_EQ(res.body, "") << path;
    }
  }
}

// Companies is empty for htmx; a plain request renders the set's root, which fails with 500.
TEST_F(DashboardTest, Companies) {
  EXPECT_EQ(Get("/companies", {cookie_, kHtmx}).body, "");
  LogCapture log;
  auto res = Get("/companies", {cookie_});
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "Internal Server Error\n");
  EXPECT_TRUE(contains(log.Text(), "Template execution error: "));
}

// The nine working-directory sections read their two files on every request.
class WorkingDirectorySectionTest : public DashboardTest {
 protected:
  // The test must start in a directory holding templates/layout.html, or copy_file throws and the
  // body never runs. previous_ is saved first because both the copy and the destructor need it.
  // The directory change comes last and affects the whole process, which is how relative template
  // paths come to resolve inside dir_.
  WorkingDirectorySectionTest() {
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("orvanta-sections-" + UniqueID());
    std::filesystem::create_directories(dir_ / "templates" / "partials");
    std::filesystem::copy_file(previous_ / "templates" / "layout.html", dir_ / "templates" / "layout.html");
    std::filesystem::current_path(dir_);
  }
  ~WorkingDirectorySectionTest() override {
    // Leaves the directory before deleting it, so later tests in this process again start where
    // the real templates are.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next request. Opening truncates, so a second write replaces the first. The parent directory
  // must already exist.
  void write(const std::string& path, const std::string& text) { std::ofstream(dir_ / path, std::ios::binary) << text; }

  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

TEST_F(WorkingDirectorySectionTest, RendersFilesFromDisk) {
  struct Section {
    std::string path, file, title;
  };
  for (const Section& s : std::vector<Section>{{"/contacts", "contacts", "Contacts"},
                                               {"/contracts", "contracts", "Contracts"},
                                               {"/generic", "generic", "Generic Tools"},
                                               {"/locations", "locations", "Locations"},
                                               {"/notifications", "notifications", "Notifications"},
                                               {"/quotes", "quotes", "Quotes"},
                                               {"/services", "services", "Services"},
                                               {"/tags", "tags", "Tags"},
                                               {"/users", "users", "Users"}}) {
    // The title comes from the handler, not the file: /generic reads generic.html and must yield
    // exactly "<h2>Generic Tools</h2>", with no layout around it.
    write("templates/partials/" + s.file + ".html", "{{define \"content\"}}<h2>{{.Title}}</h2>{{end}}");
    auto block = Get(s.path, {cookie_, kHtmx});
    EXPECT_EQ(block.status, 200) << s.path;
    EXPECT_EQ(block.body, "<h2>" + s.title + "</h2>");
    auto page = Get(s.path, {cookie_});
    EXPECT_TRUE(contains(page.body, "<title>Orvanta Tools</title>")) << s.path;
    EXPECT_TRUE(contains(page.body, "<h2>" + s.title + "</h2>")) << s.path;
  }
}

// An edit between two requests shows in the second answer.
TEST_F(WorkingDirectorySectionTest, EditsShowWithoutRestart) {
  write("templates/partials/tags.html", "{{define \"content\"}}one{{end}}");
  EXPECT_EQ(Get("/tags", {cookie_, kHtmx}).body, "one");
  // A template kept from the first request would still answer "one" here.
  write("templates/partials/tags.html", "{{define \"content\"}}two{{end}}");
  EXPECT_EQ(Get("/tags", {cookie_, kHtmx}).body, "two");
}

// Missing or broken files answer 500 with a log line, and the next request is served normally.
TEST_F(WorkingDirectorySectionTest, MissingOrBrokenFiles) {
  {
    LogCapture log;
    auto res = Get("/users", {cookie_, kHtmx});
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "Internal Server Error\n");
    // The log names the relative path. The system's own error text after the colon varies by
    // platform and is not compared.
    EXPECT_TRUE(contains(log.Text(), "Template execution error: open templates/partials/users.html: "));
  }
  // An if without a condition does not parse, so this file opens but still fails.
  write("templates/partials/users.html", "{{define \"content\"}}{{if}}{{end}}");
  {
    LogCapture log;
    EXPECT_EQ(Get("/users", {cookie_}).status, 500);
    EXPECT_TRUE(contains(log.Text(), "Template execution error: "));
  }
  // users.html is still broken at this point, and the dashboard must not be affected by it.
  EXPECT_EQ(Get("/", {cookie_, kHtmx}).status, 200);
}

// A second file without "content": an empty 200 for htmx, and the layout refuses before writing.
TEST_F(WorkingDirectorySectionTest, NoContentBlock) {
  write("templates/partials/quotes.html", "{{define \"other\"}}x{{end}}");
  auto block = Get("/quotes", {cookie_, kHtmx});
  EXPECT_EQ(block.status, 200);
  EXPECT_EQ(block.body, "");
  auto page = Get("/quotes", {cookie_});
  // Unlike a missing or unparsable file, a missing block keeps status 200, and the empty body
  // shows that no part of the layout was sent.
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "");
}

}  // namespace
}  // namespace orvanta::handlers::web
