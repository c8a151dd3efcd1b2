#include "internal/api/api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/api/platform_fixture.h"
#include "tests/support/log_capture.h"

namespace orvanta::api {
namespace {

using SessionConcurrencyTest = PlatformTest;

// Requests of one session read its cookie while sign-out empties it on another thread:
// every request carries either the whole cookie or the empty text, never a torn one.
TEST_F(SessionConcurrencyTest, LogoutWhileRequestsRun) {
  const std::string cookie = "PHPSESSID=" + std::string(200, 'a') + "; Path=/; HttpOnly";
  answer("GET", "/ping", 200, "pong");
  answer("DELETE", "/auth", 204, "");
  session_->SetCookie(cookie);
  testsupport::StdoutCapture out;

  std::atomic<int> answered{0};
  std::atomic<bool> requestsDone{false};
  std::vector<std::thread> requesters;
  for (int t = 0; t < 6; ++t) {
    requesters.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        auto r = session_->DoRequest("GET", "/ping", std::nullopt);
        if (r && r->status == 200) ++answered;
      }
    });
  }
  int logouts = 0;
  std::thread signOut([&] {
    // Sign out, sign in again by hand, and repeat until the requests are through.
    while (!requestsDone.load()) {
      if (session_->Logout()) ++logouts;
      session_->SetCookie(cookie);
    }
    if (session_->Logout()) ++logouts;
  });
  for (auto& th : requesters) th.join();
  requestsDone = true;
  signOut.join();

  EXPECT_EQ(answered.load(), 180);
  EXPECT_GE(logouts, 1);
  EXPECT_EQ(session_->Cookie(), "");
  std::set<std::string> seen;
  for (const auto& r : platform_.Requests()) {
    if (r.target == "/api/ping") seen.insert(std::string(r.headers.Value("Cookie")));
  }
  for (const auto& c : seen) EXPECT_TRUE(c == cookie || c.empty()) << c;
}

}  // namespace
}  // namespace orvanta::api
