/*
 * Checks request routing in two settings. The recorded tests call RegisterRoutes with pages that
 * only note their names in a RouteRecorder, so they can prove which gate and handler ran and in
 * what order. The tests built on ConsoleTest send requests to the console's real pages, with or
 * without a session, and judge only the answer: status, Location, body and headers. Three
 * parameter tables supply the cases. Some behaviour, such as 404 for /jobs/ or 405 for POST /, is
 * held by both route tables, so a deliberate change to it has to be made in both.
 */
#include "apps/web/routes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/middleware/security_headers.h"
#include "tests/support/console_fixture.h"
#include "tests/support/route_recorder.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::app {
namespace {

using testsupport::ConsoleTest;
using testsupport::RouteRecorder;
using testsupport::Send;
using testsupport::TestServer;

// recordingPages gives pages that record which of them ran, each named after its route,
// and a static tree holding one stylesheet.
Pages recordingPages(RouteRecorder& recorder) {
  // The text is 20 bytes long with its newline. StylesheetWithoutCookie expects that number as
  // Content-Length and the Stylesheet row repeats the text, so all three change together.
  static constexpr std::string_view kStylesheet = "body { margin: 0; }\n";
  // Designated initializers have to follow the order in which Pages declares its members. The
  // static tree takes no recorder, so a static request leaves the record empty. The invoiceStatus
  // page records itself as "update", which is the name the PUT rows expect.
  return {
      .staticFiles = http::FileServer(fs::FS::FromFiles({{"css/styles.css", kStylesheet}})),
      .login = recorder.Named("login"),
      .logout = recorder.Named("logout"),
      .gate = recorder.Gate("gate"),
      .dashboard = recorder.Named("dashboard"),
      .jobs = recorder.Named("jobs"),
      .invoices = recorder.Named("invoices"),
      .invoiceStatus = recorder.Named("update"),
      .admin = recorder.Named("admin"),
      .assets = recorder.Named("assets"),
      .companies = recorder.Named("companies"),
      .contacts = recorder.Named("contacts"),
      .contracts = recorder.Named("contracts"),
      .generic = recorder.Named("generic"),
      .locations = recorder.Named("locations"),
      .notifications = recorder.Named("notifications"),
      .quotes = recorder.Named("quotes"),
      .services = recorder.Named("services"),
      .tags = recorder.Named("tags"),
      .users = recorder.Named("users"),
  };
}

// One request and the answer expected from the recording pages. The name becomes part of the
// test's name, so it must be unique in the table and hold only letters, digits and underscores. An
// empty ran means that neither a gate nor a handler may run. An empty body is a real expectation;
// only "-" turns the check off.
struct RecordedCase {
  std::string name;
  std::string method;
  std::string target;
  int status;
  std::vector<std::string> ran;  // gates and handlers, in order
  std::string location;          // expected Location, when a redirect
  std::string body;              // expected body, when checked ("-" for any)
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RecordedCase& c, std::ostream* os) { *os << c.name; }
};

class RecordedRouteTest : public ::testing::TestWithParam<RecordedCase> {};

// Each request reaches exactly the handler (and gate) that the route table gives it, or
// gets the router's own 301, 404 or 405 without any gate running.
TEST_P(RecordedRouteTest, Answer) {
  const RecordedCase& c = GetParam();
  // Declared before the router and the server so that it is destroyed after them, because the
  // handlers they hold write into it. Each case builds its own, so nothing recorded by one row
  // shows up in another.
  RouteRecorder recorder;
  http::Router router;
  RegisterRoutes(router, recordingPages(recorder));
  TestServer server(router.AsHandler());
  // The same cookie goes with every row, so the rows differ only in method and target.
  auto r = Send(server.port(), c.method, c.target, {{"Cookie", "PHPSESSID=known"}});
  // Stops here when the exchange itself failed, since the checks below would then compare an
  // answer that never came.
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.status, c.status);
  // Compares the whole sequence, so {"gate", "jobs"} fails if the gate is skipped, runs twice or
  // runs after the page.
  EXPECT_EQ(recorder.Seen(), c.ran);
  // Rows without a redirect give an empty location, so a Location that turns up unexpectedly on a
  // 200, 404 or 405 fails too.
  EXPECT_EQ(std::string(r.headers.Value("Location")), c.location);
  // An answer to HEAD carries no body in HTTP, so there is nothing to compare whatever the row
  // says.
  if (c.body != "-" && c.method != "HEAD") {
    EXPECT_EQ(r.body, c.body);
  }
  if (c.status == 405) {
    EXPECT_FALSE(r.headers.Has("Allow"));
  }
  // These answers come from the router with an empty body, so there is no content whose type could
  // be named.
  if (c.status == 301 || c.status == 405) {
    EXPECT_FALSE(r.headers.Has("Content-Type"));
  }
}

// The newline counts, because bodies are compared whole. The router's answer for an unknown path
// and the file server's answer for a missing file are both held to this text.
const char kNotFound[] = "404 page not found\n";

// The redirect rows show that the path is decoded, cleaned and escaped again before a route is
// sought: /a%2F..%2Finvoices becomes /a/../invoices and then /invoices, while //caf%C3%A9%20x
// keeps its escapes in Location. Cleaning also comes before the check that a route exists, so POST
// /a/./b gets 301 although nothing is registered there, and /static/%2e%2e/x is sent to /x without
// reaching the file server. A single trailing slash survives cleaning, which is why /jobs/ is 404
// and not a redirect to /jobs.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordedRouteTest,
    ::testing::ValuesIn(std::vector<RecordedCase>{
        {"Dashboard", "GET", "/", 200, {"gate", "dashboard"}, "", "handled by dashboard"},
        {"Jobs", "GET", "/jobs?page=2", 200, {"gate", "jobs"}, "", "handled by jobs"},
        {"JobsPost", "POST", "/jobs", 200, {"gate", "jobs"}, "", "-"},
        {"JobsTrailingSlash", "GET", "/jobs/", 404, {}, "", kNotFound},
        {"JobsDeeper", "GET", "/jobs/documents", 404, {}, "", kNotFound},
        {"JobsWrongCase", "GET", "/Jobs", 404, {}, "", kNotFound},
        {"DoubleSlashKeepsQuery", "GET", "//jobs?page=2", 301, {}, "/jobs?page=2", ""},
        {"DotDot", "GET", "/a/../invoices", 301, {}, "/invoices", ""},
        {"EncodedDotDot", "GET", "/a%2F..%2Finvoices", 301, {}, "/invoices", ""},
        {"DotSegmentOnPost", "POST", "/a/./b", 301, {}, "/a/b", ""},
        {"DotAtRoot", "GET", "/./", 301, {}, "/", ""},
        {"RedirectEscapesPath", "GET", "//caf%C3%A9%20x", 301, {}, "/caf%C3%A9%20x", ""},
        {"PostRootIs405", "POST", "/", 405, {}, "", ""},
        {"HeadRootIs405", "HEAD", "/", 405, {}, "", ""},
        {"HeadIsNotGet", "HEAD", "/jobs", 405, {}, "", ""},
        {"NoSuchPage", "GET", "/no-such-page", 404, {}, "", kNotFound},
        {"DraftInvoice", "PUT", "/draft-invoice/7", 200, {"gate", "update"}, "", "handled by update"},
        {"OkInvoice", "PUT", "/ok-invoice/7", 200, {"gate", "update"}, "", "-"},
        {"FailedInvoice", "PUT", "/failed-invoice/7", 200, {"gate", "update"}, "", "-"},
        {"PendingInvoice", "PUT", "/pending_accounting-invoice/12", 200, {"gate", "update"}, "", "-"},
        {"ProcessedInvoice", "PUT", "/processed-invoice/7", 200, {"gate", "update"}, "", "-"},
        {"VoidInvoice", "PUT", "/void-invoice/1234", 200, {"gate", "update"}, "", "-"},
        {"InvoiceEmptyId", "PUT", "/ok-invoice/", 404, {}, "", kNotFound},
        {"InvoiceTwoSegments", "PUT", "/ok-invoice/7/8", 404, {}, "", kNotFound},
        {"InvoiceGetIs405", "GET", "/ok-invoice/7", 405, {}, "", ""},
        {"UnknownStatus", "PUT", "/paid-invoice/7", 404, {}, "", kNotFound},
        {"Login", "GET", "/login", 200, {"login"}, "", "handled by login"},
        {"LoginTrailingSlash", "GET", "/login/", 404, {}, "", kNotFound},
        {"LoginPutIs405", "PUT", "/login", 405, {}, "", ""},
        {"LogoutPost", "POST", "/logout", 200, {"logout"}, "", "-"},
        {"AdminSection", "GET", "/admin", 200, {"gate", "admin"}, "", "handled by admin"},
        {"AssetsSection", "GET", "/assets", 200, {"gate", "assets"}, "", "handled by assets"},
        {"CompaniesSection", "GET", "/companies", 200, {"gate", "companies"}, "", "handled by companies"},
        {"ContactsSection", "GET", "/contacts", 200, {"gate", "contacts"}, "", "handled by contacts"},
        {"ContractsSection", "GET", "/contracts", 200, {"gate", "contracts"}, "", "handled by contracts"},
        {"GenericSection", "GET", "/generic", 200, {"gate", "generic"}, "", "handled by generic"},
        {"LocationsSection", "GET", "/locations", 200, {"gate", "locations"}, "", "handled by locations"},
        {"NotificationsSection",
         "GET",
         "/notifications",
         200,
         {"gate", "notifications"},
         "",
         "handled by notifications"},
        {"QuotesSection", "GET", "/quotes", 200, {"gate", "quotes"}, "", "handled by quotes"},
        {"ServicesSection", "GET", "/services", 200, {"gate", "services"}, "", "handled by services"},
        {"TagsSection", "GET", "/tags", 200, {"gate", "tags"}, "", "handled by tags"},
        {"UsersSection", "GET", "/users", 200, {"gate", "users"}, "", "handled by users"},
        {"SectionPostIs405", "POST", "/tags", 405, {}, "", ""},
        {"InvoicesPost", "POST", "/invoices", 200, {"gate", "invoices"}, "", "handled by invoices"},
        {"LogoutGet", "GET", "/logout", 200, {"logout"}, "", "handled by logout"},
        {"Stylesheet", "GET", "/static/css/styles.css", 200, {}, "", "body { margin: 0; }\n"},
        {"StylesheetAnyMethod", "DELETE", "/static/css/styles.css", 200, {}, "", "-"},
        {"MissingStatic", "GET", "/static/css/missing.css", 404, {}, "", kNotFound},
        {"StaticWithoutSlash", "GET", "/static", 404, {}, "", kNotFound},
        {"StaticListing", "GET", "/static/", 200, {}, "", "<pre>\n<a href=\"css/\">css/</a>\n</pre>\n"},
        {"StaticTraversal", "GET", "/static/%2e%2e/x", 301, {}, "/x", ""},
        {"StaticEncodedSlashTraversal", "GET", "/static/..%2f", 301, {}, "/", ""},
    }),
    [](const auto& info) { return info.param.name; });

// The stylesheet needs no cookie and carries its type, its length and no validators.
TEST(RecordedStaticTest, StylesheetWithoutCookie) {
  RouteRecorder recorder;
  http::Router router;
  RegisterRoutes(router, recordingPages(recorder));
  TestServer server(router.AsHandler());
  // No headers are passed, unlike in the table above, so the answer cannot depend on a cookie.
  auto r = Send(server.port(), "GET", "/static/css/styles.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(r.headers.Value("Content-Length"), "20");
  // Without either validator a client has nothing to put in a conditional request, so a repeated
  // fetch gets the full file again.
  EXPECT_FALSE(r.headers.Has("Last-Modified"));
  EXPECT_FALSE(r.headers.Has("Etag"));
  // An empty record proves that the file was served without passing the gate.
  EXPECT_TRUE(recorder.Seen().empty());
}

// One request to the real console and its expected answer. The wildcard for the body is "*" here,
// not the "-" of RecordedCase; a "-" in this table would be compared literally.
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

// Takes its parameter through WithParamInterface because ConsoleTest is already a complete
// fixture, used directly by a plain TEST_F below. TestWithParam would bring in a second
// testing::Test base.
class RouteTableTest : public ConsoleTest, public testing::WithParamInterface<RouteCase> {};

// The route table answers paths, methods and spellings by the router's rules, before any gate.
TEST_P(RouteTableTest, Answers) {
  const RouteCase& c = GetParam();
  testsupport::HeaderList headers;
  // A signed-out row sends no headers at all, so the gate sees a request without a session.
  if (c.signedIn) headers.push_back(SignedIn());
  // This Send belongs to the fixture and hides testsupport::Send, which is why it takes no port.
  auto res = Send(c.method, c.target, headers);
  EXPECT_EQ(res.status, c.status) << res.error;
  EXPECT_EQ(res.headers.Value("Location"), c.location);
  if (c.body != "*") {
    EXPECT_EQ(res.body, c.body);
  }
  // Checked for every row, not only for those that expect 405.
  EXPECT_FALSE(res.headers.Has("Allow"));
}

// Signed-out rows show that routing is decided before the gate: /a/../invoices gets 301, HEAD /
// gets 405 and /no-such-page gets 404, while /tags, a protected route that does match, gets 303 to
// /login. The StaticListing row spells out the top level of the real static tree, so adding or
// removing a directory there changes its expected body.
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
        {"StaticListing", "GET", "/static/", false, 200, "",
         "<pre>\n<a href=\"css/\">css/</a>\n<a href=\"js/\">js/</a>\n</pre>\n"},
        {"ProtectedWithoutCookie", "GET", "/tags", false, 303, "/login", "*"},
    }),
    [](const auto& info) { return info.param.name; });

// One request whose answer must carry the security headers. There is no expected status, because
// the headers are required whatever the outcome, and the same row may well end differently with
// and without a session.
struct HeadersCase {
  std::string name;
  std::string method;
  std::string target;
  std::string body;  // sent as a form body
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const HeadersCase& c, std::ostream* os) { *os << c.name; }
};

class SecurityHeadersTest : public ConsoleTest, public testing::WithParamInterface<HeadersCase> {};

// Every answer of the real route table carries the security headers exactly once, signed in
// or not, as a whole page or an htmx fragment, whatever its status; rendered pages keep
// the type sniffed from their body.
TEST_P(SecurityHeadersTest, EveryAnswer) {
  const HeadersCase& c = GetParam();
  // Each row is sent four times to the same fixture: signed out and then signed in, each time
  // first plain and then as htmx.
  for (bool signedIn : {false, true}) {
    for (bool htmx : {false, true}) {
      // The test's name tells only the row, so the trace adds which of the four requests failed,
      // for example "signed in, htmx".
      SCOPED_TRACE(std::string(signedIn ? "signed in" : "signed out") + (htmx ? ", htmx" : ", plain"));
      testsupport::HeaderList headers;
      if (signedIn) headers.push_back(SignedIn());
      if (htmx) headers.push_back(testsupport::kHtmx);
      // The type is sent only along with a body; the rows with an empty body go out without it.
      if (!c.body.empty()) headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
      auto res = Send(c.method, c.target, headers, c.body);
      // A status of 0 stands for no answer at all. The assertion ends the whole row, including the
      // combinations not yet sent.
      ASSERT_NE(res.status, 0) << res.error;
      // The expected names and values come from the middleware's own list, so a header added there
      // is checked here without a change to this test.
      for (const auto& [name, value] : middleware::kSecurityHeaders) {
        // Comparing all values with a list of one catches both a missing header, which gives an
        // empty list, and one set twice, which gives two entries.
        EXPECT_EQ(res.headers.Values(name), std::vector<std::string_view>{value}) << name << " on " << res.status;
      }
      // A leading "<" marks whole pages, fragments and the static listing alike. Bodies such as
      // the plain 404 text or an empty redirect are left out of the type check.
      if (res.body.starts_with("<")) {
        EXPECT_EQ(res.headers.Value("Content-Type"), "text/html; charset=utf-8");
      }
    }
  }
}

// The list is written by hand and not derived from the route table, so a new route is covered only
// once it gets a row. NotFound, WrongMethod and CleanedPath are here because the router answers
// them itself, without a page. The SignIn body is already form-encoded, with %40 for the at sign.
INSTANTIATE_TEST_SUITE_P(Table, SecurityHeadersTest,
                         testing::ValuesIn(std::vector<HeadersCase>{
                             {"Dashboard", "GET", "/", ""},
                             {"Jobs", "GET", "/jobs", ""},
                             {"JobsSearch", "POST", "/jobs", "status=open"},
                             {"Invoices", "GET", "/invoices", ""},
                             {"InvoiceSearch", "GET", "/invoices?search=INV-1", ""},
                             {"DraftInvoice", "PUT", "/draft-invoice/7", ""},
                             {"OkInvoice", "PUT", "/ok-invoice/7", ""},
                             {"FailedInvoice", "PUT", "/failed-invoice/7", ""},
                             {"PendingInvoice", "PUT", "/pending_accounting-invoice/7", ""},
                             {"ProcessedInvoice", "PUT", "/processed-invoice/7", ""},
                             {"VoidInvoice", "PUT", "/void-invoice/7", ""},
                             {"Admin", "GET", "/admin", ""},
                             {"Assets", "GET", "/assets", ""},
                             {"Companies", "GET", "/companies", ""},
                             {"Contacts", "GET", "/contacts", ""},
                             {"Contracts", "GET", "/contracts", ""},
                             {"Generic", "GET", "/generic", ""},
                             {"Locations", "GET", "/locations", ""},
                             {"Notifications", "GET", "/notifications", ""},
                             {"Quotes", "GET", "/quotes", ""},
                             {"Services", "GET", "/services", ""},
                             {"Tags", "GET", "/tags", ""},
                             {"Users", "GET", "/users", ""},
                             {"LoginPage", "GET", "/login", ""},
                             {"SignIn", "POST", "/login", "email=a%40b.test&password=x"},
                             {"LogoutGet", "GET", "/logout", ""},
                             {"LogoutPost", "POST", "/logout", ""},
                             {"Stylesheet", "GET", "/static/css/styles.css", ""},
                             {"StaticListing", "GET", "/static/", ""},
                             {"MissingStatic", "GET", "/static/css/missing.css", ""},
                             {"NotFound", "GET", "/no-such-page", ""},
                             {"WrongMethod", "POST", "/", ""},
                             {"CleanedPath", "GET", "//jobs?page=2", ""},
                         }),
                         [](const auto& info) { return info.param.name; });

// The stylesheet is served without a session, with its type and length and no validators.
TEST_F(ConsoleTest, Stylesheet) {
  auto res = Get("/static/css/styles.css");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Value("Content-Type"), "text/css; charset=utf-8");
  // Compared with the body received instead of a fixed number, so the real stylesheet can be
  // edited without touching this test.
  EXPECT_EQ(res.headers.Value("Content-Length"), std::to_string(res.body.size()));
  EXPECT_FALSE(res.headers.Has("Last-Modified"));
  EXPECT_FALSE(res.headers.Has("ETag"));
  // Looks for one selector of the real stylesheet, which an empty or wrong file with the right
  // type would lack.
  EXPECT_NE(res.body.find(".warning-button"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::app
