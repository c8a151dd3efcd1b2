#include "apps/web/routes.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/console_fixture.h"

namespace orvanta::app {
namespace {

using testsupport::ConsoleTest;

struct RouteCase {
  std::string name;
  std::string method;
  std::string target;
  bool signedIn;
  int status;
  std::string location;  // expected Location, when any
  std::string body;      // expected body, "*" for any
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
};

class RouteTableTest : public ConsoleTest, public testing::WithParamInterface<RouteCase> {};

// The route table answers paths, methods and spellings by the router's rules, before any gate.
TEST_P(RouteTableTest, Answers) {
  const RouteCase& c = GetParam();
  testsupport::HeaderList headers;
  if (c.signedIn) headers.push_back(SignedIn());
  auto res = Send(c.method, c.target, headers);
  EXPECT_EQ(res.status, c.status);
  EXPECT_EQ(res.headers.Value("Location"), c.location);
  if (c.body != "*") {
    EXPECT_EQ(res.body, c.body);
  }
  EXPECT_FALSE(res.headers.Has("Allow"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RouteTableTest,
    testing::ValuesIn(std::vector<RouteCase>{
        {"TrailingSlashNotTolerated", "GET", "/jobs/", true, 404, "", "404 page not found\n"},
        {"DoubleSlashCleaned", "GET", "//jobs?page=2", true, 301, "/jobs?page=2", ""},
        {"DotDotCleaned", "GET", "/a/../invoices", false, 301, "/invoices", ""},
        {"PostRootNotAllowed", "POST", "/", true, 405, "", ""},
        {"HeadRootNotAllowed", "HEAD", "/", false, 405, "", ""},
        {"UnknownPathWithoutCookie", "GET", "/no-such-page", false, 404, "", "404 page not found\n"},
        {"EmptyInvoiceID", "PUT", "/ok-invoice/", true, 404, "", "*"},
        {"TwoSegmentID", "PUT", "/ok-invoice/7/8", true, 404, "", "*"},
        {"StatusRouteIsPutOnly", "GET", "/ok-invoice/7", true, 405, "", ""},
        {"NothingUnderJobs", "GET", "/jobs/documents", true, 404, "", "*"},
        {"LoginTrailingSlash", "GET", "/login/", false, 404, "", "*"},
        {"PutLogin", "PUT", "/login", false, 405, "", ""},
        {"StaticWithoutSlash", "GET", "/static", false, 404, "", "404 page not found\n"},
        {"MissingStaticFile", "GET", "/static/css/missing.css", false, 404, "", "404 page not found\n"},
        {"StaticListing", "GET", "/static/", false, 200, "", "<pre>\n<a href=\"css/\">css/</a>\n</pre>\n"},
        {"ProtectedWithoutCookie", "GET", "/tags", false, 303, "/login", "*"},
    }),
    [](const auto& info) { return info.param.name; });

// The stylesheet is served without a session, with its type and length and no validators.
TEST_F(ConsoleTest, Stylesheet) {
  auto res = Get("/static/css/styles.css");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(res.headers.Value("Content-Length"), std::to_string(res.body.size()));
  EXPECT_FALSE(res.headers.Has("Last-Modified"));
  EXPECT_FALSE(res.headers.Has("ETag"));
  EXPECT_NE(res.body.find(".warning-button"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::app
