#include "internal/api/api.h"

#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "tests/api/platform_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_responder.h"

namespace orvanta::api {
namespace {

using testsupport::StdoutCapture;

using SessionTest = PlatformTest;

// A new session has no cookie and was last accessed at its creation.
TEST(NewSessionTest, StartsEmpty) {
  auto before = Session::Clock::now();
  auto s = NewSession(NewPlatformClient("http://127.0.0.1:1/api"));
  EXPECT_EQ(s->Cookie(), "");
  EXPECT_GE(s->LastAccessed(), before);
  EXPECT_LE(s->LastAccessed(), Session::Clock::now());
}

// Sign-in posts the credentials as compact JSON, password first, HTML characters escaped,
// with an empty Cookie header and the JSON content type, and prints the URL.
TEST_F(SessionTest, LoginSendsCredentials) {
  answer("POST", "/auth", 200, "", {{"Set-Cookie", "PHPSESSID=abc123; path=/"}});
  StdoutCapture out;
  auto st = session_->Login("a&b@example.com", "p<w>\"d");
  EXPECT_EQ(out.Text(), url("/auth") + "\n");
  ASSERT_TRUE(st) << st.error().message;
  auto seen = platform_.LastRequest();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/auth");
  EXPECT_EQ(seen.body, R"({"password":"p\u003cw\u003e\"d","username":"a\u0026b@example.com"})");
  ASSERT_TRUE(seen.headers.Has("Cookie"));
  EXPECT_EQ(seen.headers.Value("Cookie"), "");
  EXPECT_EQ(seen.headers.Value("Content-Type"), "application/json");
  EXPECT_EQ(session_->Cookie(), "PHPSESSID=abc123; Path=/");
}

struct CookieCase {
  std::string name;
  std::vector<std::string> setCookies;
  // want is the Cookie after sign-in, or empty when sign-in must fail for want of one.
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const CookieCase& c, std::ostream* os) { *os << c.name; }
};

class LoginCookieTest : public PlatformTest, public testing::WithParamInterface<CookieCase> {};

// The first well-formed cookie named exactly PHPSESSID is kept, rewritten in the fixed
// attribute order with unknown attributes dropped.
TEST_P(LoginCookieTest, KeepsSessionCookie) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& line : GetParam().setCookies) headers.emplace_back("Set-Cookie", line);
  answer("POST", "/auth", 200, "{}", headers);
  StdoutCapture out;
  auto st = session_->Login("u", "p");
  if (GetParam().want.empty()) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "failed to retrieve session cookie");
    EXPECT_EQ(session_->Cookie(), "");
  } else {
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(session_->Cookie(), GetParam().want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginCookieTest,
    testing::ValuesIn(std::vector<CookieCase>{
        {"AttributesReordered", {"PHPSESSID=abc; secure; path=/; HttpOnly"}, "PHPSESSID=abc; Path=/; HttpOnly; Secure"},
        {"SecureHttpOnlyPath", {"PHPSESSID=abc; Secure; HttpOnly; Path=/"}, "PHPSESSID=abc; Path=/; HttpOnly; Secure"},
        {"TwoSessionCookies", {"PHPSESSID=first", "PHPSESSID=second"}, "PHPSESSID=first"},
        {"OtherCookieFirst", {"lang=en", "PHPSESSID=abc"}, "PHPSESSID=abc"},
        {"LowerCaseName", {"phpsessid=abc; Path=/"}, ""},
        {"NoCookie", {}, ""},
        {"MalformedLineSkipped", {"PHPSESSID", "PHPSESSID=ok"}, "PHPSESSID=ok"},
        {"NegativeMaxAge", {"PHPSESSID=abc; Max-Age=-1"}, "PHPSESSID=abc; Max-Age=0"},
        {"PositiveMaxAge", {"PHPSESSID=abc; max-age=3600"}, "PHPSESSID=abc; Max-Age=3600"},
        {"PriorityDropped", {"PHPSESSID=abc; Priority=High; Path=/"}, "PHPSESSID=abc; Path=/"},
        {"QuotesRemoved", {"PHPSESSID=\"abc\""}, "PHPSESSID=abc"},
        {"DomainDotDropped", {"PHPSESSID=abc; Domain=.orvanta.com"}, "PHPSESSID=abc; Domain=orvanta.com"},
        {"SameSiteAnyCase", {"PHPSESSID=abc; samesite=lax"}, "PHPSESSID=abc; SameSite=Lax"},
        {"SameSiteUnknown", {"PHPSESSID=abc; SameSite=Sometimes"}, "PHPSESSID=abc"},
        {"Expires",
         {"PHPSESSID=abc; expires=Wed, 21-Oct-2037 07:28:00 GMT"},
         "PHPSESSID=abc; Expires=Wed, 21 Oct 2037 07:28:00 GMT"},
        {"EveryAttribute",
         {"PHPSESSID=abc; SameSite=Strict; Secure; HttpOnly; Max-Age=60; Expires=Wed, 21 Oct 2037 07:28:00 GMT; "
          "Domain=api.orvanta.com; Path=/api"},
         "PHPSESSID=abc; Path=/api; Domain=api.orvanta.com; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Max-Age=60; "
         "HttpOnly; Secure; SameSite=Strict"},
    }),
    [](const auto& info) { return info.param.name; });

// A refused sign-in names the status line and the platform's body, and keeps no cookie.
TEST_F(SessionTest, LoginRefused) {
  answer("POST", "/auth", 401, "bad credentials", {{"Set-Cookie", "PHPSESSID=abc"}});
  StdoutCapture out;
  auto st = session_->Login("u", "p");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "failed to authenticate: 401 Unauthorized, response: bad credentials");
  EXPECT_EQ(session_->Cookie(), "");
}

// A platform that cannot be reached gives the HTTP client's error unchanged.
TEST_F(SessionTest, LoginUnreachable) {
  auto session = NewSession(NewPlatformClient("http://127.0.0.1:1/api"));
  StdoutCapture out;
  auto st = session->Login("u", "p");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.rfind("Post \"http://127.0.0.1:1/api/auth\": ", 0), 0u) << st.error().message;
  EXPECT_EQ(out.Text(), "http://127.0.0.1:1/api/auth\n");
}

struct LogoutCase {
  std::string name;
  int status;
  std::string body;
  std::string error;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const LogoutCase& c, std::ostream* os) { *os << c.name; }
};

class LogoutTest : public PlatformTest, public testing::WithParamInterface<LogoutCase> {};

// Sign-out empties the cookie on 200 and 204 only; otherwise it names the answer and
// keeps the cookie.
TEST_P(LogoutTest, EndsSession) {
  const auto& c = GetParam();
  answer("DELETE", "/auth", c.status, c.body);
  session_->SetCookie("PHPSESSID=abc; Path=/");
  StdoutCapture out;
  auto st = session_->Logout();
  EXPECT_EQ(out.Text(), url("/auth") + "\n");
  auto seen = platform_.LastRequest();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.headers.Value("Cookie"), "PHPSESSID=abc; Path=/");
  EXPECT_EQ(seen.headers.Value("Content-Type"), "application/json");
  if (c.error.empty()) {
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(session_->Cookie(), "");
  } else {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, c.error);
    EXPECT_EQ(session_->Cookie(), "PHPSESSID=abc; Path=/");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LogoutTest,
                         testing::ValuesIn(std::vector<LogoutCase>{
                             {"Ok", 200, "bye", ""},
                             {"NoContent", 204, "", ""},
                             {"ServerError", 500, "boom",
                              "failed to end session: 500 Internal Server Error, response: boom"},
                             {"Unauthorized", 401, "", "failed to end session: 401 Unauthorized, response: "},
                         }),
                         [](const auto& info) { return info.param.name; });

struct ValidateCase {
  std::string name;
  int status;
  bool valid;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }
};

class ValidateSessionTest : public PlatformTest, public testing::WithParamInterface<ValidateCase> {};

// Validation sends the cookie without a content type, prints nothing, and moves
// LastAccessed only on 200.
TEST_P(ValidateSessionTest, Validates) {
  const auto& c = GetParam();
  answer("GET", "/auth/validate", c.status, "ignored");
  session_->SetCookie("PHPSESSID=xyz");
  auto before = session_->LastAccessed();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  StdoutCapture out;
  auto st = session_->ValidateSession();
  EXPECT_EQ(out.Text(), "");
  auto seen = platform_.LastRequest();
  EXPECT_EQ(seen.target, "/api/auth/validate");
  EXPECT_EQ(seen.headers.Value("Cookie"), "PHPSESSID=xyz");
  EXPECT_FALSE(seen.headers.Has("Content-Type"));
  if (c.valid) {
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_GT(session_->LastAccessed(), before);
  } else {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "session validation failed");
    EXPECT_EQ(session_->LastAccessed(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ValidateSessionTest,
                         testing::ValuesIn(std::vector<ValidateCase>{
                             {"Ok", 200, true},
                             {"Unauthorized", 401, false},
                             {"ServerError", 500, false},
                             {"NoContent", 204, false},
                         }),
                         [](const auto& info) { return info.param.name; });

// A request that cannot be built still prints its URL first, and says why it failed.
TEST_F(SessionTest, DoRequestPrintsUrlEvenWhenBuildingFails) {
  StdoutCapture out;
  auto r = session_->DoRequest("GET", "/bad path", std::nullopt);
  EXPECT_EQ(out.Text(), url("/bad path") + "\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("error creating request: parse \"" + url("/bad path") + "\": ", 0), 0u)
      << r.error().message;
  EXPECT_TRUE(platform_.Requests().empty());
}

// A request without a body still carries the JSON content type and the (empty) cookie;
// any status is an answer.
TEST_F(SessionTest, DoRequestWithoutBody) {
  answer("GET", "/thing", 418, "teapot");
  StdoutCapture out;
  auto r = session_->DoRequest("GET", "/thing?a=1", std::nullopt);
  EXPECT_EQ(out.Text(), url("/thing?a=1") + "\n");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 418);
  EXPECT_EQ(r->body, "teapot");
  auto seen = platform_.LastRequest();
  EXPECT_EQ(seen.target, "/api/thing?a=1");
  EXPECT_EQ(seen.headers.Value("Content-Type"), "application/json");
  ASSERT_TRUE(seen.headers.Has("Cookie"));
  EXPECT_TRUE(seen.body.empty());
}

// Sessions share one pool: 100 sequential requests through two sessions use one
// kept-alive connection.
TEST_F(SessionTest, SessionsShareKeptAliveConnection) {
  answer("GET", "/ping", 200, "pong");
  auto other = NewSession(client_);
  StdoutCapture out;
  for (int i = 0; i < 100; ++i) {
    auto r = (i % 2 ? other : session_)->DoRequest("GET", "/ping", std::nullopt);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->body, "pong");
  }
  EXPECT_EQ(platform_.Requests().size(), 100u);
  EXPECT_EQ(platform_.ConnectionCount(), 1u);
}

// Each session sends to the base address of its own platform client: two clients side by
// side never reach each other's platform.
TEST(SessionPlatformTest, EachSessionSendsToItsOwnPlatform) {
  testsupport::FakePlatform first;
  testsupport::FakePlatform second;
  first.Answer("GET", "/ping", {200, {}, "first"});
  second.Answer("GET", "/ping", {200, {}, "second"});
  auto toFirst = NewSession(NewPlatformClient(first.baseURL()));
  auto toSecond = NewSession(NewPlatformClient(second.baseURL()));
  StdoutCapture out;
  auto a = toFirst->DoRequest("GET", "/ping", std::nullopt);
  auto b = toSecond->DoRequest("GET", "/ping", std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, "first");
  EXPECT_EQ(b->body, "second");
  EXPECT_EQ(out.Text(), first.baseURL() + "/ping\n" + second.baseURL() + "/ping\n");
  EXPECT_EQ(first.Requests().size(), 1u);
  EXPECT_EQ(second.Requests().size(), 1u);
}

}  // namespace
}  // namespace orvanta::api
