#include "internal/http/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <mutex>
#include <string>
#include <vector>

#include "internal/http/buffered_response.h"
#include "internal/http/response.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::http {
namespace {

using testsupport::Send;
using testsupport::TestServer;

// Recorder notes which handlers and gates ran, in order.
class Recorder {
 public:
  Handler Named(std::string name) {
    return [this, name](ResponseWriter& w, const Request&) {
      note(name);
      w.Write("handled by " + name);
    };
  }
  Middleware Gate(std::string name) {
    return [this, name](Handler next) {
      return [this, name, next](ResponseWriter& w, const Request& r) {
        note(name);
        next(w, r);
      };
    };
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void note(const std::string& what) {
    std::lock_guard lock(mu_);
    seen_.push_back(what);
  }
  std::mutex mu_;
  std::vector<std::string> seen_;
};

// consoleRoutes builds the console's route table with recording handlers.
void consoleRoutes(Router& router, Recorder& recorder) {
  static const std::string_view kStylesheet = "body { margin: 0; }\n";
  fs::FS tree = fs::FS::FromFiles({{"css/styles.css", kStylesheet}});
  router.Handle("/static/", Match::Prefix, {}, StripPrefix("/static/", FileServer(tree)));
  router.Handle("/login", Match::Exact, {"GET", "POST"}, recorder.Named("login"));
  router.Handle("/logout", Match::Exact, {"GET", "POST"}, recorder.Named("logout"));
  Router& app = router.Group("/", recorder.Gate("gate"));
  app.Handle("/", Match::Exact, {"GET"}, recorder.Named("dashboard"));
  app.Handle("/jobs", Match::Exact, {"GET", "POST"}, recorder.Named("jobs"));
  app.Handle("/invoices", Match::Exact, {"GET", "POST"}, recorder.Named("invoices"));
  for (std::string status : {"draft", "ok", "failed", "pending_accounting", "processed", "void"}) {
    app.Handle("/" + status + "-invoice/{id}", Match::Exact, {"PUT"}, recorder.Named("update"));
  }
  for (std::string section : {"admin", "assets", "companies", "contacts", "contracts", "generic", "locations",
                              "notifications", "quotes", "services", "tags", "users"}) {
    app.Handle("/" + section, Match::Exact, {"GET"}, recorder.Named(section));
  }
}

struct RouteCase {
  std::string name;
  std::string method;
  std::string target;
  int status;
  std::vector<std::string> ran;  // gates and handlers, in order
  std::string location;          // expected Location, when a redirect
  std::string body;              // expected body, when checked ("-" for any)
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleRouteTest : public ::testing::TestWithParam<RouteCase> {};

// Each request reaches exactly the handler (and gate) that the route table gives it, or
// gets the router's own 301, 404 or 405 without any gate running.
TEST_P(ConsoleRouteTest, Answer) {
  const RouteCase& c = GetParam();
  Recorder recorder;
  Router router;
  consoleRoutes(router, recorder);
  TestServer server(router.AsHandler());
  auto r = Send(server.port(), c.method, c.target, {{"Cookie", "PHPSESSID=known"}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(recorder.Seen(), c.ran);
  EXPECT_EQ(std::string(r.headers.Value("Location")), c.location);
  if (c.body != "-" && c.method != "HEAD") {
    EXPECT_EQ(r.body, c.body);
  }
  if (c.status == 405) {
    EXPECT_FALSE(r.headers.Has("Allow"));
  }
  if (c.status == 301 || c.status == 405) {
    EXPECT_FALSE(r.headers.Has("Content-Type"));
  }
}

const char kNotFound[] = "404 page not found\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleRouteTest,
    ::testing::ValuesIn(std::vector<RouteCase>{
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
        {"Section", "GET", "/notifications", 200, {"gate", "notifications"}, "", "-"},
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
TEST(ConsoleStaticTest, StylesheetWithoutCookie) {
  Recorder recorder;
  Router router;
  consoleRoutes(router, recorder);
  TestServer server(router.AsHandler());
  auto r = Send(server.port(), "GET", "/static/css/styles.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(r.headers.Value("Content-Length"), "20");
  EXPECT_FALSE(r.headers.Has("Last-Modified"));
  EXPECT_FALSE(r.headers.Has("Etag"));
  EXPECT_TRUE(recorder.Seen().empty());
}

struct CleanCase {
  std::string in;
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const CleanCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }
};

class CleanPathTest : public ::testing::TestWithParam<CleanCase> {};

// CleanPath gives the canonical form of a path.
TEST_P(CleanPathTest, Canonical) { EXPECT_EQ(CleanPath(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, CleanPathTest,
                         ::testing::ValuesIn(std::vector<CleanCase>{
                             {"", "/"},
                             {"/", "/"},
                             {"a", "/a"},
                             {"a/b/", "/a/b/"},
                             {"//", "/"},
                             {"//a//b//", "/a/b/"},
                             {"/a/./b", "/a/b"},
                             {"/a/.", "/a"},
                             {"/./", "/"},
                             {"/a/../b", "/b"},
                             {"/a/b/..", "/a"},
                             {"/a/b/../", "/a/"},
                             {"/..", "/"},
                             {"/../a", "/a"},
                             {"/../../a/", "/a/"},
                             {"/a/..", "/"},
                             {"/...", "/..."},
                             {"/a/..b/c", "/a/..b/c"},
                             {"/jobs/", "/jobs/"},
                         }),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.in) {
                             name += c == '/' ? "S" : c == '.' ? "D" : std::string(1, c);
                           }
                           return name.empty() ? std::string("Empty") : name;
                         });

Request requestFor(std::string method, std::string path) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.target = r.path;
  return r;
}

std::string serve(const Router& router, const std::string& method, const std::string& path, int* status = nullptr) {
  BufferedResponse w;
  router.ServeHTTP(w, requestFor(method, path));
  if (status) *status = w.Status();
  return std::string(w.Body());
}

// A later route that matches path and method wins over an earlier one that matched only the path.
TEST(RouterTest, FullMatchBeatsEarlierMethodMismatch) {
  Recorder recorder;
  Router router;
  router.Handle("/a", Match::Exact, {"GET"}, recorder.Named("get"));
  router.Handle("/a", Match::Exact, {"POST"}, recorder.Named("post"));
  EXPECT_EQ(serve(router, "POST", "/a"), "handled by post");
}

// The first registered route that matches takes the request.
TEST(RouterTest, RegistrationOrder) {
  Recorder recorder;
  Router router;
  router.Handle("/files/", Match::Prefix, {}, recorder.Named("prefix"));
  router.Handle("/files/x", Match::Exact, {}, recorder.Named("exact"));
  EXPECT_EQ(serve(router, "GET", "/files/x"), "handled by prefix");
}

// A brace variable takes one or more bytes of one segment; literal text may follow it.
TEST(RouterTest, BraceVariables) {
  Recorder recorder;
  Router router;
  router.Handle("/v/{id}.json", Match::Exact, {}, recorder.Named("json"));
  router.Handle("/p/{id}/", Match::Prefix, {}, recorder.Named("prefix"));
  int status = 0;
  EXPECT_EQ(serve(router, "GET", "/v/7.json"), "handled by json");
  EXPECT_EQ(serve(router, "GET", "/v/a.b.json"), "handled by json");
  serve(router, "GET", "/v/.json", &status);
  EXPECT_EQ(status, 404);
  serve(router, "GET", "/v/a/b.json", &status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(serve(router, "GET", "/p/7/rest/of/it"), "handled by prefix");
}

// Group middleware runs only for a full match inside its group, outer groups' middleware first.
TEST(RouterTest, GroupMiddlewareOnlyOnFullMatch) {
  Recorder recorder;
  Router router;
  Router& outer = router.Group("/app/", recorder.Gate("outer"));
  outer.Handle("/app/home", Match::Exact, {"GET"}, recorder.Named("home"));
  Router& inner = outer.Group("/app/admin/", recorder.Gate("inner"));
  inner.Handle("/app/admin/users", Match::Exact, {"GET"}, recorder.Named("users"));

  int status = 0;
  serve(router, "POST", "/app/home", &status);
  EXPECT_EQ(status, 405);
  serve(router, "GET", "/app/nothing", &status);
  EXPECT_EQ(status, 404);
  serve(router, "GET", "/app/admin/users", &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(recorder.Seen(), (std::vector<std::string>{"outer", "inner", "users"}));
}

// StripPrefix shortens both paths of a copy; a path or raw path without the prefix is 404.
TEST(StripPrefixTest, BothPaths) {
  Request seen;
  Handler inner = StripPrefix("/static/", [&](ResponseWriter&, const Request& r) { seen = r; });

  Request plain = requestFor("GET", "/static/a/b.css");
  BufferedResponse w1;
  inner(w1, plain);
  EXPECT_EQ(seen.path, "a/b.css");
  EXPECT_EQ(seen.rawPath, "");
  EXPECT_EQ(plain.path, "/static/a/b.css");

  Request encoded = requestFor("GET", "/static/a/b c");
  encoded.rawPath = "/static/a%2Fb%20c";
  encoded.path = "/static/a/b c";
  BufferedResponse w2;
  inner(w2, encoded);
  EXPECT_EQ(seen.path, "a/b c");
  EXPECT_EQ(seen.rawPath, "a%2Fb%20c");

  Request rawElsewhere = requestFor("GET", "/static/x");
  rawElsewhere.rawPath = "/stat%69c/x";
  BufferedResponse w3;
  inner(w3, rawElsewhere);
  EXPECT_EQ(w3.Status(), 404);
  EXPECT_EQ(w3.Body(), "404 page not found\n");

  BufferedResponse w4;
  inner(w4, requestFor("GET", "/other/x"));
  EXPECT_EQ(w4.Status(), 404);
}

}  // namespace
}  // namespace orvanta::http
