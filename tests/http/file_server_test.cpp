#include "internal/http/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "internal/http/buffered_response.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::http {
namespace {

using testsupport::HeaderList;
using testsupport::Send;
using testsupport::TestServer;

constexpr std::string_view kStylesheet = "body { color: #123456; }\n";  // 25 bytes
constexpr std::string_view kIndex = "<!DOCTYPE html><title>docs</title>\n";
constexpr std::string_view kBinary("\x01\x02\x03\x04", 4);

fs::FS sampleTree() {
  return fs::FS::FromFiles({
      {"css/styles.css", kStylesheet},
      {"docs/index.html", kIndex},
      {"docs/guide.txt", "plain words\n"},
      {"data.bin", kBinary},
      {"app.js", "let x = 1;\n"},
      {"a b&c.txt", "odd name"},
      {"<b>.txt", "tag name"},
      {"x:y.txt", "colon name"},
  });
}

// The files are served under /static/ like the console serves its stylesheet.
class FileServerTest : public ::testing::Test {
 protected:
  FileServerTest() : server_(StripPrefix("/static/", FileServer(sampleTree()))) {}
  testsupport::TestResponse get(std::string target, HeaderList headers = {}, std::string method = "GET") {
    return Send(server_.port(), method, "/static/" + target, std::move(headers));
  }
  TestServer server_;
};

// A file comes with its bytes, its length, a type from its extension and no validators.
TEST_F(FileServerTest, File) {
  auto r = get("css/styles.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kStylesheet);
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(r.headers.Value("Content-Length"), "25");
  EXPECT_EQ(r.headers.Value("Accept-Ranges"), "bytes");
  EXPECT_FALSE(r.headers.Has("Last-Modified"));
  EXPECT_FALSE(r.headers.Has("Etag"));
}

// HEAD gives the header fields of GET, the full length included, and no body.
TEST_F(FileServerTest, Head) {
  auto r = get("css/styles.css", {}, "HEAD");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Value("Content-Length"), "25");
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(r.body, "");
}

struct TypeCase {
  std::string name;
  std::string file;
  std::string type;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

class FileTypeTest : public FileServerTest, public ::testing::WithParamInterface<TypeCase> {};

// Known extensions give the type; other files are sniffed.
TEST_P(FileTypeTest, ContentType) {
  auto r = get(GetParam().file);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Value("Content-Type"), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Table, FileTypeTest,
                         ::testing::ValuesIn(std::vector<TypeCase>{
                             {"Stylesheet", "css/styles.css", "text/css; charset=utf-8"},
                             {"Script", "app.js", "text/javascript; charset=utf-8"},
                             {"SniffedText", "docs/guide.txt", "text/plain; charset=utf-8"},
                             {"SniffedBinary", "data.bin", "application/octet-stream"},
                         }),
                         [](const auto& info) { return info.param.name; });

// A missing name is the plain 404.
TEST_F(FileServerTest, Missing) {
  auto r = get("css/missing.css");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/plain; charset=utf-8");
}

// A directory lists its entries in name order, sub-directories with "/", names escaped.
TEST_F(FileServerTest, Listing) {
  auto r = get("");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.body,
            "<pre>\n"
            "<a href=\"%3Cb%3E.txt\">&lt;b&gt;.txt</a>\n"
            "<a href=\"a%20b&amp;c.txt\">a b&amp;c.txt</a>\n"
            "<a href=\"app.js\">app.js</a>\n"
            "<a href=\"css/\">css/</a>\n"
            "<a href=\"data.bin\">data.bin</a>\n"
            "<a href=\"docs/\">docs/</a>\n"
            "<a href=\"./x:y.txt\">x:y.txt</a>\n"
            "</pre>\n");
  EXPECT_EQ(get("css/").body, "<pre>\n<a href=\"styles.css\">styles.css</a>\n</pre>\n");
}

// A directory with index.html is answered with that page.
TEST_F(FileServerTest, DirectoryIndex) {
  auto r = get("docs/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kIndex);
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/html; charset=utf-8");
}

struct RedirectCase {
  std::string name;
  std::string target;
  std::string location;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }
};

class FileRedirectTest : public FileServerTest, public ::testing::WithParamInterface<RedirectCase> {};

// Directories are named with a trailing slash, files without, index pages by their directory.
TEST_P(FileRedirectTest, RelativeRedirect) {
  auto r = get(GetParam().target);
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.headers.Value("Location"), GetParam().location);
}

INSTANTIATE_TEST_SUITE_P(Table, FileRedirectTest,
                         ::testing::ValuesIn(std::vector<RedirectCase>{
                             {"DirectoryWithoutSlash", "css", "css/"},
                             {"DirectoryKeepsQuery", "css?v=2", "css/?v=2"},
                             {"FileWithSlash", "css/styles.css/", "../styles.css"},
                             {"IndexPage", "docs/index.html", "./"},
                         }),
                         [](const auto& info) { return info.param.name; });

struct RangeCase {
  std::string name;
  HeaderList headers;
  int status;
  std::string body;
  std::string contentRange;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
};

class FileRangeTest : public FileServerTest, public ::testing::WithParamInterface<RangeCase> {};

// Single ranges give 206, several the whole file, unsatisfiable ones 416; preconditions
// can only match "*" since files carry no validators.
TEST_P(FileRangeTest, Answer) {
  const RangeCase& c = GetParam();
  auto r = get("css/styles.css", c.headers);
  EXPECT_EQ(r.status, c.status);
  if (c.status != 416) {
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(r.headers.Value("Content-Range"), c.contentRange);
}

const std::string kWhole(kStylesheet);

INSTANTIATE_TEST_SUITE_P(
    Table, FileRangeTest,
    ::testing::ValuesIn(std::vector<RangeCase>{
        {"FirstBytes", {{"Range", "bytes=0-3"}}, 206, "body", "bytes 0-3/25"},
        {"OpenEnd", {{"Range", "bytes=19-"}}, 206, kWhole.substr(19), "bytes 19-24/25"},
        {"Suffix", {{"Range", "bytes=-2"}}, 206, "}\n", "bytes 23-24/25"},
        {"SuffixLongerThanFile", {{"Range", "bytes=-100"}}, 206, kWhole, "bytes 0-24/25"},
        {"EndBeyondFile", {{"Range", "bytes=5-999"}}, 206, kWhole.substr(5), "bytes 5-24/25"},
        {"SeveralRanges", {{"Range", "bytes=0-1,4-5"}}, 200, kWhole, ""},
        {"Unsatisfiable", {{"Range", "bytes=25-"}}, 416, "", "bytes */25"},
        {"MalformedIgnored", {{"Range", "bytes=x-y"}}, 200, kWhole, ""},
        {"OtherUnitIgnored", {{"Range", "lines=1-2"}}, 200, kWhole, ""},
        {"IfRangeWithoutValidators", {{"Range", "bytes=0-3"}, {"If-Range", "\"v1\""}}, 200, kWhole, ""},
        {"IfMatchStar", {{"If-Match", "*"}}, 200, kWhole, ""},
        {"IfMatchTag", {{"If-Match", "\"v1\""}}, 412, "", ""},
        {"IfNoneMatchTag", {{"If-None-Match", "\"v1\""}}, 200, kWhole, ""},
        {"IfNoneMatchStar", {{"If-None-Match", "*"}}, 304, "", ""},
    }),
    [](const auto& info) { return info.param.name; });

// If-None-Match "*" fails for a method other than GET and HEAD.
TEST_F(FileServerTest, IfNoneMatchStarOnPut) {
  auto r = get("css/styles.css", {{"If-None-Match", "*"}}, "PUT");
  EXPECT_EQ(r.status, 412);
}

// No request path leads outside the tree: dot segments, encoded dots and backslashes
// either stay inside or name nothing.
TEST(FileServerPathTest, StaysInsideTree) {
  Handler files = FileServer(sampleTree());
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"../../css/styles.css", 200, std::string(kStylesheet)},
           {"/../css/../css/styles.css", 200, std::string(kStylesheet)},
           {"..\\css\\styles.css", 404, "404 page not found\n"},
           {"css/..%2fstyles.css", 404, "404 page not found\n"},
           {"%2e%2e/css/styles.css", 404, "404 page not found\n"},
           {std::string("css/styles.css\0", 15), 404, "404 page not found\n"},
       }) {
    Request r;
    r.method = "GET";
    r.path = c.path;
    BufferedResponse w;
    files(w, r);
    EXPECT_EQ(w.Status(), c.status) << c.path;
    EXPECT_EQ(w.Body(), c.body) << c.path;
  }
}

}  // namespace
}  // namespace orvanta::http
