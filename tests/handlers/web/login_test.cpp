#include "internal/handlers/web/login.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "internal/api/api.h"
#include "tests/support/console_fixture.h"
#include "tests/support/log_capture.h"

namespace orvanta::handlers::web {
namespace {

using testsupport::CannedAnswer;
using testsupport::ConsoleTest;
using testsupport::kHtmx;
using testsupport::LogCapture;

const std::pair<std::string, std::string> kForm{"Content-Type", "application/x-www-form-urlencoded"};

class LoginTest : public ConsoleTest {
 protected:
  // platformSignsIn makes the platform accept any sign-in with the given session id.
  void platformSignsIn(const std::string& id) {
    platform.Answer("POST", "/auth", {200, {{"Set-Cookie", "PHPSESSID=" + id + "; secure; path=/; HttpOnly"}}, "{}"});
  }
};

// The sign-in page is shown to anyone, signed in or not.
TEST_F(LoginTest, GetShowsSignInPage) {
  for (auto headers : {testsupport::HeaderList{}, testsupport::HeaderList{SignedIn()}}) {
    auto res = Get("/login", headers);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.headers.Value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res.body.find("<title>Login - Orvanta Tools</title>"), std::string::npos);
  }
}

// An htmx sign-in stores the Session under the platform's id, sets the cookie and answers HX-Redirect.
TEST_F(LoginTest, HtmxSignInSucceeds) {
  std::string id = UniqueID();
  platformSignsIn(id);
  auto res = Send("POST", "/login", {kHtmx, kForm}, "email=a%40b.test&password=p%26w");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "Login successful");
  EXPECT_EQ(res.headers.Value("Hx-Redirect"), "/");
  EXPECT_EQ(res.headers.Value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.headers.Value("Set-Cookie"), "PHPSESSID=" + id + "; Path=/; HttpOnly; SameSite=Lax");

  auto sent = platform.LastRequest();
  EXPECT_EQ(sent.target, "/api/auth");
  EXPECT_EQ(sent.body, R"({"password":"p\u0026w","username":"a@b.test"})");
  auto stored = sessions.Get(id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Cookie(), "PHPSESSID=" + id + "; Path=/; HttpOnly; Secure");

  // The new cookie passes the gate without asking the platform.
  std::size_t before = platform.Requests().size();
  EXPECT_EQ(Get("/", {{"Cookie", "PHPSESSID=" + id}, kHtmx}).status, 200);
  EXPECT_EQ(platform.Requests().size(), before);
}

// A plain sign-in is answered 303 to / with the cookie; HX-Request other than "true" counts as plain.
TEST_F(LoginTest, PlainSignInRedirects) {
  std::string id = UniqueID();
  platformSignsIn(id);
  auto res = Send("POST", "/login", {{"HX-Request", "false"}, kForm}, "email=a&password=b");
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.headers.Value("Location"), "/");
  EXPECT_EQ(res.headers.Value("Set-Cookie"), "PHPSESSID=" + id + "; Path=/; HttpOnly; SameSite=Lax");
}

// The form's body wins over the query, in urlencoded and multipart bodies alike.
TEST_F(LoginTest, BodyWinsOverQuery) {
  platformSignsIn(UniqueID());
  Send("POST", "/login?email=query%40x&password=q", {kForm}, "email=body%40x");
  EXPECT_EQ(platform.LastRequest().body, R"({"password":"q","username":"body@x"})");

  std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nm@x\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nsecret\r\n--XyZ--\r\n";
  Send("POST", "/login", {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, multipart);
  EXPECT_EQ(platform.LastRequest().body, R"({"password":"secret","username":"m@x"})");
}

// A failed htmx sign-in answers 200 with the escaped error; a plain one answers 401; nothing is stored.
TEST_F(LoginTest, FailedSignIn) {
  platform.Answer("POST", "/auth", {401, {}, "bad <creds> & \"more\""});
  LogCapture log;
  auto res = Send("POST", "/login", {kHtmx, kForm}, "email=a&password=b");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res.body,
            "<div class='error'>Login failed: failed to authenticate: 401 Unauthorized, response: "
            "bad &lt;creds&gt; &amp; &#34;more&#34;</div>");
  EXPECT_FALSE(res.headers.Has("Set-Cookie"));

  auto plain = Send("POST", "/login", {kForm}, "email=a&password=b");
  EXPECT_EQ(plain.status, 401);
  EXPECT_EQ(plain.body, "Login failed\n");
  EXPECT_EQ(plain.headers.Value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(log.Text(), "");
}

// A 200 without a PHPSESSID cookie, and an unreachable platform, fail the same way.
TEST_F(LoginTest, OtherSignInFailures) {
  platform.Answer("POST", "/auth", {200, {{"Set-Cookie", "phpsessid=lower; Path=/"}}, "{}"});
  auto res = Send("POST", "/login", {kHtmx, kForm}, "email=a&password=b");
  EXPECT_EQ(res.body, "<div class='error'>Login failed: failed to retrieve session cookie</div>");

  UsePlatformAt(testsupport::kUnreachableBaseURL);
  auto down = Send("POST", "/login", {kHtmx, kForm}, "email=a&password=b");
  EXPECT_EQ(down.status, 200);
  EXPECT_TRUE(down.body.starts_with("<div class='error'>Login failed: ")) << down.body;
  EXPECT_EQ(Send("POST", "/login", {kForm}, "email=a&password=b").status, 401);
}

class LogoutTest : public ConsoleTest {};

// Sign-out ends the platform session, forgets the web session and clears the cookie.
TEST_F(LogoutTest, HtmxSignOut) {
  platform.Answer("DELETE", "/auth", {204, {}, ""});
  auto cookie = SignedIn();
  std::string id = cookie.second.substr(std::string("PHPSESSID=").size());
  LogCapture log;
  auto res = Send("POST", "/logout", {cookie, kHtmx});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.headers.Value("Hx-Redirect"), "/login");
  EXPECT_EQ(res.headers.Value("Set-Cookie"), "PHPSESSID=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  EXPECT_NE(log.Text().find("Logout successful, redirecting to login page\n"), std::string::npos);
  EXPECT_EQ(sessions.Get(id), nullptr);
  EXPECT_EQ(platform.LastRequest().headers.Value("Cookie"), cookie.second);
}

// Sign-out without a cookie, or with an id the store lacks, still reaches /login; only the log differs.
TEST_F(LogoutTest, NothingToEnd) {
  {
    LogCapture log;
    auto res = Get("/logout");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.headers.Value("Location"), "/login");
    EXPECT_NE(log.Text().find("No session cookie found: http: named cookie not present\n"), std::string::npos);
  }
  LogCapture log;
  auto res = Send("POST", "/logout", {{"Cookie", "PHPSESSID=" + UniqueID()}, {"HX-Request", "false"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Value("Hx-Redirect"), "/login");
  EXPECT_FALSE(res.headers.Has("Set-Cookie"));
  EXPECT_NE(log.Text().find("No session found in store\n"), std::string::npos);
  EXPECT_TRUE(platform.Requests().empty());
}

// A platform failure answers 500 and leaves the web session usable.
TEST_F(LogoutTest, PlatformFailureKeepsSession) {
  platform.Answer("DELETE", "/auth", {500, {}, "boom"});
  auto cookie = SignedIn();
  LogCapture log;
  auto res = Send("POST", "/logout", {cookie, kHtmx});
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "Logout failed\n");
  EXPECT_FALSE(res.headers.Has("Set-Cookie"));
  EXPECT_NE(log.Text().find("Logout failed: failed to end session: 500 Internal Server Error, response: boom\n"),
            std::string::npos);
  EXPECT_EQ(Get("/", {cookie, kHtmx}).status, 200);
}

// A sign-out the platform answers 401 (its session had already ended) signs the browser out
// as a successful one does.
TEST_F(LogoutTest, SessionAlreadyEndedOnPlatform) {
  platform.Answer("DELETE", "/auth", {401, {}, R"({"error":{"code":401}})"});
  auto cookie = SignedIn();
  std::string id = cookie.second.substr(std::string("PHPSESSID=").size());
  LogCapture log;
  auto res = Send("POST", "/logout", {cookie, kHtmx});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.headers.Value("Hx-Redirect"), "/login");
  EXPECT_EQ(res.headers.Value("Set-Cookie"), "PHPSESSID=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  EXPECT_NE(log.Text().find("Logout successful, redirecting to login page\n"), std::string::npos);
  EXPECT_EQ(log.Text().find("Logout failed"), std::string::npos);
  EXPECT_EQ(sessions.Get(id), nullptr);
}

struct EndedCase {
  std::string name;
  // answers programs the platform: method, endpoint, answer.
  std::vector<std::tuple<std::string, std::string, CannedAnswer>> answers;
  std::string method;
  std::string target;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const EndedCase& c, std::ostream* os) { *os << c.name; }
};

class EndedSessionTest : public ConsoleTest, public testing::WithParamInterface<EndedCase> {};

// A 401 from the platform to any call made with the user's Session ends the web session: the
// browser is sent to /login as the gate sends an unknown id, and the next request with the
// same cookie has to pass the platform again.
TEST_P(EndedSessionTest, SendsBrowserToSignIn) {
  const EndedCase& c = GetParam();
  for (const auto& [method, endpoint, answer] : c.answers) platform.Answer(method, endpoint, answer);
  auto cookie = SignedIn();
  std::string id = cookie.second.substr(std::string("PHPSESSID=").size());
  LogCapture log;
  auto res = Send(c.method, c.target, {cookie, kHtmx});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.headers.Value("Location"), "/login");
  EXPECT_FALSE(res.headers.Has("Set-Cookie"));
  EXPECT_EQ(sessions.Get(id), nullptr);
  const std::string line = "Platform ended the session, sending the browser to sign in again\n";
  std::size_t at = log.Text().find(line);
  ASSERT_NE(at, std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find(line, at + 1), std::string::npos) << "one line";
  EXPECT_EQ(log.Text().find(id), std::string::npos) << "the session id stays out of the log";

  // The platform does not know the id any more (/auth/validate is not programmed: 404).
  auto again = Get("/", {cookie, kHtmx});
  EXPECT_EQ(again.status, 303);
  EXPECT_EQ(platform.LastRequest().target, "/api/auth/validate");
}

const CannedAnswer kEnded{401, {}, R"({"error":{"code":401,"message":"session expired"}})"};
const CannedAnswer kInvoice{200, {}, R"({"data":{"id":5678,"invoiceNumber":"INV-7","status":"ok"}})"};

INSTANTIATE_TEST_SUITE_P(Table, EndedSessionTest,
                         testing::ValuesIn(std::vector<EndedCase>{
                             {"InvoiceSearchByID", {{"GET", "/invoice/5678", kEnded}}, "GET", "/invoices?search=5678"},
                             {"InvoiceSearchByNumber", {{"GET", "/invoice", kEnded}}, "GET", "/invoices?search=INV-7"},
                             {"StatusChange", {{"PUT", "/invoice/5678", kEnded}}, "PUT", "/void-invoice/5678"},
                             {"FetchAfterChange",
                              {{"PUT", "/invoice/5678", {200, {}, ""}}, {"GET", "/invoice/5678", kEnded}},
                              "PUT",
                              "/ok-invoice/5678"},
                             {"JobSearch", {{"GET", "/job", kEnded}}, "GET", "/jobs?refNumber=FS"},
                             {"JobsLink", {{"GET", "/job", kEnded}}, "GET", "/jobs"},
                         }),
                         [](const auto& info) { return info.param.name; });

// Statuses other than 401 keep their answers: the session stays.
TEST_F(EndedSessionTest, OtherStatusesKeepSession) {
  platform.Answer("GET", "/invoice/5678", {500, {}, ""});
  platform.Answer("PUT", "/invoice/5678", {403, {}, "no"});
  platform.Answer("GET", "/job", {403, {}, "no"});
  auto cookie = SignedIn();
  std::string id = cookie.second.substr(std::string("PHPSESSID=").size());
  EXPECT_EQ(Get("/invoices?search=5678", {cookie, kHtmx}).status, 200);
  EXPECT_EQ(Send("PUT", "/void-invoice/5678", {cookie, kHtmx}).status, 403);
  EXPECT_EQ(Get("/jobs", {cookie, kHtmx}).status, 200);
  EXPECT_NE(sessions.Get(id), nullptr);
}

}  // namespace
}  // namespace orvanta::handlers::web
