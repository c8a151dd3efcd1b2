#include "internal/middleware/auth_middleware.h"

#include <gtest/gtest.h>

#include "internal/api/api.h"
#include "internal/api/platform_client.h"
#include "tests/support/console_fixture.h"

namespace orvanta::middleware {
namespace {

using testsupport::ConsoleTest;
using testsupport::kHtmx;

class AuthMiddlewareTest : public ConsoleTest {
 protected:
  std::size_t validations() const {
    std::size_t n = 0;
    for (const auto& r : platform.Requests()) n += r.target == "/api/auth/validate";
    return n;
  }
};

// Without a PHPSESSID cookie every protected request is sent to /login with 303, htmx or not.
TEST_F(AuthMiddlewareTest, NoCookieRedirectsToLogin) {
  for (auto [method, target] : {std::pair{"GET", "/"}, {"PUT", "/void-invoice/1"}, {"GET", "/jobs"}}) {
    auto res = Send(method, target, {kHtmx});
    EXPECT_EQ(res.status, 303) << method << " " << target;
    EXPECT_EQ(res.headers.Value("Location"), "/login");
    EXPECT_FALSE(res.headers.Has("Hx-Redirect"));
  }
  EXPECT_TRUE(platform.Requests().empty());
}

// A stored id is admitted without asking the platform.
TEST_F(AuthMiddlewareTest, KnownIDAdmittedWithoutPlatformCall) {
  auto cookie = SignedIn();
  auto res = Get("/", {cookie, kHtmx});
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("Dashboard"), std::string::npos);
  EXPECT_TRUE(platform.Requests().empty());
}

// An unknown id that the platform confirms is admitted and stored: the next request needs no call.
TEST_F(AuthMiddlewareTest, UnknownIDValidatedOnceThenStored) {
  platform.Answer("GET", "/auth/validate", {200, {}, ""});
  std::string id = UniqueID();
  auto res = Get("/", {{"Cookie", "PHPSESSID=" + id}, kHtmx});
  EXPECT_EQ(res.status, 200);
  ASSERT_EQ(validations(), 1u);
  auto seen = platform.LastRequest();
  EXPECT_EQ(seen.headers.Value("Cookie"), "PHPSESSID=" + id);
  EXPECT_FALSE(seen.headers.Has("Content-Type"));
  EXPECT_NE(sessions.Get(id), nullptr);

  EXPECT_EQ(Get("/", {{"Cookie", "PHPSESSID=" + id}, kHtmx}).status, 200);
  EXPECT_EQ(validations(), 1u);
}

// An id the platform refuses, or a platform that cannot be reached, gets 303 and is not stored.
TEST_F(AuthMiddlewareTest, RefusedIDRedirectsAndStoresNothing) {
  platform.Answer("GET", "/auth/validate", {401, {}, "no"});
  std::string id = UniqueID();
  auto res = Get("/jobs", {{"Cookie", "PHPSESSID=" + id}});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.headers.Value("Location"), "/login");
  EXPECT_FALSE(res.headers.Has("Set-Cookie"));
  EXPECT_EQ(sessions.Get(id), nullptr);

  UsePlatformAt(testsupport::kUnreachableBaseURL);
  EXPECT_EQ(Get("/", {{"Cookie", "PHPSESSID=" + UniqueID()}}).status, 303);
}

// An empty cookie value is an id like any other: the platform is asked with "PHPSESSID=".
TEST_F(AuthMiddlewareTest, EmptyValueIsValidated) {
  platform.Answer("GET", "/auth/validate", {401, {}, ""});
  EXPECT_EQ(Get("/", {{"Cookie", "PHPSESSID="}}).status, 303);
  ASSERT_EQ(validations(), 1u);
  EXPECT_EQ(platform.LastRequest().headers.Value("Cookie"), "PHPSESSID=");
}

// With two PHPSESSID cookies only the first counts.
TEST_F(AuthMiddlewareTest, FirstCookieCounts) {
  auto [name, known] = SignedIn();
  auto res = Get("/", {{"Cookie", known + "; PHPSESSID=someone-else"}, kHtmx});
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(platform.Requests().empty());

  auto refused = Get("/", {{"Cookie", "PHPSESSID=someone-else; " + known}, kHtmx});
  EXPECT_EQ(refused.status, 303);
}

// Routes outside the group, unknown paths and wrong methods never reach the gate.
TEST_F(AuthMiddlewareTest, GateRunsOnlyForMatchedProtectedRoutes) {
  std::pair<std::string, std::string> stranger{"Cookie", "PHPSESSID=" + UniqueID()};
  EXPECT_EQ(Get("/static/css/styles.css").status, 200);
  EXPECT_EQ(Get("/login").status, 200);
  EXPECT_EQ(Get("/no-such-page", {stranger}).status, 404);
  EXPECT_EQ(Send("POST", "/", {stranger}).status, 405);
  EXPECT_EQ(Send("HEAD", "/", {stranger}).status, 405);
  EXPECT_TRUE(platform.Requests().empty());
}

// The store shares each Session: a request holding one keeps it after the entry is deleted.
TEST(SessionStoreTest, SetGetDeleteShareRecords) {
  auto platform = api::NewPlatformClient(testsupport::kUnreachableBaseURL);
  auto store = api::NewSessionStore();
  auto a = api::NewSession(platform);
  store->Set("id", a);
  EXPECT_EQ(store->Get("id"), a);
  auto b = api::NewSession(platform);
  store->Set("id", b);
  EXPECT_EQ(store->Get("id"), b);
  auto held = store->Get("id");
  store->Delete("id");
  store->Delete("id");
  EXPECT_EQ(store->Get("id"), nullptr);
  EXPECT_EQ(held, b);
  EXPECT_EQ(store->Get("ID"), nullptr);
}

}  // namespace
}  // namespace orvanta::middleware
