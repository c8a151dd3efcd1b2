#include "internal/api/api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Job searches on several threads at once each decode their whole answer: the parsers
// they borrow, the decoder's field tables and its remembered field order are shared or
// kept per thread as they must be. The answer (about 9 MB) is above the size from which
// a parser is kept apart for large documents.
TEST_F(SessionConcurrencyTest, JobSearchesAtOnce) {
  constexpr int kJobs = 4500;
  const std::string filler(1900, 'x');
  std::string body = R"({"data":{"jobs":[)";
  for (int i = 1; i <= kJobs; ++i) {
    if (i > 1) body += ',';
    body += R"({"id":)" + std::to_string(i) + R"(,"name":"Job )" + std::to_string(i) + R"(","description":")" + filler +
            R"(","location":{"name":"Site","address":{"city":"City )" + std::to_string(i) +
            R"("}},"tags":[{"id":1,"name":"t"}]})";
  }
  body += "]}}";
  answer("GET", "/job", 200, body);
  testsupport::StdoutCapture out;
  testsupport::LogCapture log;

  std::atomic<int> whole{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 3; ++t) {
    searchers.emplace_back([&] {
      for (int i = 0; i < 2; ++i) {
        auto jobs = session_->SearchJobs({});
        if (jobs && jobs->size() == kJobs && jobs->back().ID == kJobs &&
            jobs->back().Location.Address.City == "City " + std::to_string(kJobs) && jobs->back().Tags.size() == 1) {
          ++whole;
        }
      }
    });
  }
  for (auto& th : searchers) th.join();
  EXPECT_EQ(whole.load(), 6);
}

}  // namespace
}  // namespace orvanta::api
