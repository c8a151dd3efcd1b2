#include "internal/middleware/auth_middleware.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <boost/asio.hpp>
#include <fmt/format.h>

#include "internal/api/api.h"
#include "internal/api/platform_client.h"
#include "internal/middleware/session_validations.h"
#include "tests/support/console_fixture.h"
#include "tests/support/held_answer.h"
#include "tests/support/log_capture.h"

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

// Flood holds many requests with unknown session ids open against the console at once,
// all from one thread of its own, and counts the statuses of the answers as they come.
class Flood {
 public:
  Flood(std::uint16_t port, std::size_t requests) : work_(boost::asio::make_work_guard(io_)) {
    std::mt19937_64 random(std::random_device{}());
    for (std::size_t i = 0; i < requests; ++i) {
      Exchange& e = exchanges_.emplace_back(io_);
      e.request = "GET /invoices?search=5678 HTTP/1.1\r\nHost: console\r\nConnection: close\r\nCookie: PHPSESSID=" +
                  fmt::format("{:016x}", random()) + "\r\nHX-Request: true\r\n\r\n";
      start(e, port);
    }
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Flood() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  // WaitAnswered waits, for a bounded time, until n answers have come; false when they did not.
  bool WaitAnswered(std::size_t n) {
    std::unique_lock lock(mu_);
    return answered_.wait_for(lock, std::chrono::seconds(60), [&] { return answeredCount_ >= n; });
  }
  std::map<int, std::size_t> Statuses() {
    std::lock_guard lock(mu_);
    return statuses_;
  }

 private:
  struct Exchange {
    explicit Exchange(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
    std::string request;
    std::string head;
  };

  void start(Exchange& e, std::uint16_t port) {
    boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address("127.0.0.1"), port);
    e.socket.async_connect(to, [this, &e](boost::system::error_code ec) {
      if (ec) return finish(0);
      boost::asio::async_write(
          e.socket, boost::asio::buffer(e.request), [this, &e](boost::system::error_code ec, std::size_t) {
            if (ec) return finish(0);
            boost::asio::async_read_until(e.socket, boost::asio::dynamic_buffer(e.head), "\r\n\r\n",
                                          [this, &e](boost::system::error_code ec, std::size_t) {
                                            // "HTTP/1.1 303 ..."
                                            finish(ec || e.head.size() < 12 ? 0 : std::stoi(e.head.substr(9, 3)));
                                            e.socket.close(ec);
                                          });
          });
    });
  }
  void finish(int status) {
    std::lock_guard lock(mu_);
    ++statuses_[status];
    ++answeredCount_;
    answered_.notify_all();
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::list<Exchange> exchanges_;  // used by the flood's thread once it runs
  std::mutex mu_;
  std::condition_variable answered_;
  std::size_t answeredCount_ = 0;        // guarded by mu_
  std::map<int, std::size_t> statuses_;  // guarded by mu_
  std::thread thread_;
};

#if defined(__linux__)
std::size_t threadsOfProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}
#endif

// A flood of requests with unknown ids against a platform that does not answer holds at
// most SessionValidations::kMaxWaiting validations (threads and platform connections);
// every other request is sent to /login at once, while a signed-in user's searches are
// served. Once the platform answers, the threads go back to their number before.
TEST_F(AuthMiddlewareTest, FloodOfUnknownIDsStaysBounded) {
#if !defined(__linux__)
  GTEST_SKIP() << "counts threads through /proc";
#else
  constexpr std::size_t kFlood = 400;
  constexpr std::size_t kBound = SessionValidations::kMaxWaiting;
  testsupport::HeldAnswer slow({401, {}, ""});
  platform.AnswerWith("GET", "/auth/validate", slow.Handler());
  platform.Answer("GET", "/invoice/5678",
                  {200, {}, R"({"data":{"id":5678,"status":"ok","invoiceNumber":"INV-7","items":[]}})"});
  auto user = SignedIn();
  testsupport::StdoutCapture debugTexts;  // the searches' URLs and button texts
  ASSERT_EQ(Get("/invoices?search=5678", {user, kHtmx}).status, 200);
  const std::size_t before = threadsOfProcess();

  std::size_t during = 0;
  {
    testsupport::LogCapture log;
    Flood flood(port(), kFlood);
    ASSERT_TRUE(flood.WaitAnswered(kFlood - kBound)) << "refused requests were not answered at once";
    ASSERT_TRUE(slow.WaitHeld(kBound, std::chrono::seconds(30)));
    EXPECT_EQ(flood.Statuses(), (std::map<int, std::size_t>{{303, kFlood - kBound}}));
    for (int i = 0; i < 5; ++i) {
      auto res = Get("/invoices?search=5678", {user, kHtmx});
      EXPECT_EQ(res.status, 200) << i;
      EXPECT_NE(res.body.find("Invoice Details"), std::string::npos) << i;
    }
    during = threadsOfProcess();
    EXPECT_EQ(slow.Held(), kBound);

    slow.Release();
    ASSERT_TRUE(flood.WaitAnswered(kFlood));
    EXPECT_EQ(flood.Statuses(), (std::map<int, std::size_t>{{303, kFlood}}));
    EXPECT_NE(log.Text().find("Session validations refused: 1 since the last such line, 64 already waiting for "
                              "the platform; those requests were sent to /login\n"),
              std::string::npos)
        << log.Text().substr(0, 2000);
  }
  // The console's waiting requests and the fake platform's held answers each hold a
  // thread, with at most one helper per loop besides; the flood adds its own thread.
  const std::size_t loops = std::max(2u, std::thread::hardware_concurrency());
  RecordProperty("threadsBefore", std::to_string(before));
  RecordProperty("threadsDuring", std::to_string(during));
  EXPECT_LE(during, before + 1 + 2 * (kBound + loops)) << "before: " << before;
  EXPECT_EQ(slow.MostHeld(), kBound);
  EXPECT_EQ(validations(), kBound);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (threadsOfProcess() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(threadsOfProcess(), before);
  EXPECT_EQ(slow.Held(), 0u);
#endif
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
