/*
 * Checks path cleaning, route choice, group middleware and prefix stripping in memory, with no
 * socket or server. Path cleaning is tested from a table of input and expected output. The routing
 * tests register handlers from a recorder, send a made-up request through the router into a
 * buffered response, and read the body or status to tell which route answered. Router tests depend
 * on registration order, so moving a Handle call can change what a test proves.
 */
#include "internal/http/router.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "internal/http/buffered_response.h"
#include "internal/http/response.h"
#include "tests/support/route_recorder.h"

namespace orvanta::http {
namespace {

using Recorder = testsupport::RouteRecorder;

struct CleanCase {
  std::string in;
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const CleanCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }
};

class CleanPathTest : public ::testing::TestWithParam<CleanCase> {};

// CleanPath gives the canonical form of a path.
TEST_P(CleanPathTest, Canonical) { EXPECT_EQ(CleanPath(GetParam().in), GetParam().want); }

// Dot segments are resolved and repeated slashes merged, but a final slash survives: "/a/b/.."
// gives "/a" while "/a/b/../" gives "/a/". Climbing above the root stops at "/", and names that
// merely contain dots, such as "..." or "..b", are ordinary segments.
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
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so slashes become S and dots D: "/a/../b" is listed as
                           // "SaSDDSb". An input containing a capital S or D could collide with
                           // another row.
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
  // Copied from r.path because the parameter has already been moved from. rawPath stays empty
  // unless a test sets it.
  r.target = r.path;
  return r;
}

std::string serve(const Router& router, const std::string& method, const std::string& path, int* status = nullptr) {
  BufferedResponse w;
  router.ServeHTTP(w, requestFor(method, path));
  if (status) *status = w.Status();
  // The body is copied out because w is destroyed on return.
  return std::string(w.Body());
}

// A later route that matches path and method wins over an earlier one that matched only the path.
TEST(RouterTest, FullMatchBeatsEarlierMethodMismatch) {
  // Declared before the router, so it is destroyed after the routes that report to it.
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
  // Both routes match "/files/x"; the exact one is more specific but loses because it was added
  // second.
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
  // The variable takes "a.b", so it does not end at the first dot.
  EXPECT_EQ(serve(router, "GET", "/v/a.b.json"), "handled by json");
  // Here the variable would be empty, and in "/v/a/b.json" it would have to span a slash, so
  // neither path matches.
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
  // Patterns inside a group are written as full paths, not relative to the group's prefix.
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
  // The recorder gathers names across all three requests, so this exact list also proves that the
  // 405 and the 404 ran no middleware.
  EXPECT_EQ(recorder.Seen(), (std::vector<std::string>{"outer", "inner", "users"}));
}

// StripPrefix shortens both paths of a copy; a path or raw path without the prefix is 404.
TEST(StripPrefixTest, BothPaths) {
  Request seen;
  Handler inner = StripPrefix("/static/", [&](ResponseWriter&, const Request& r) { seen = r; });

  Request plain = requestFor("GET", "/static/a/b.css");
  BufferedResponse w1;
  inner(w1, plain);
  // The prefix ends in a slash, so what remains has no leading one.
  EXPECT_EQ(seen.path, "a/b.css");
  EXPECT_EQ(seen.rawPath, "");
  EXPECT_EQ(plain.path, "/static/a/b.css");

  Request encoded = requestFor("GET", "/static/a/b c");
  // The decoded path cannot tell "%2F" from a real slash; the raw form keeps that difference after
  // stripping.
  encoded.rawPath = "/static/a%2Fb%20c";
  encoded.path = "/static/a/b c";
  BufferedResponse w2;
  inner(w2, encoded);
  EXPECT_EQ(seen.path, "a/b c");
  EXPECT_EQ(seen.rawPath, "a%2Fb%20c");

  Request rawElsewhere = requestFor("GET", "/static/x");
  // "%69" decodes to "i", so the decoded path has the prefix, but the raw path is compared as
  // written and does not.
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
