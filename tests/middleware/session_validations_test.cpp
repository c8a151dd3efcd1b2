#include "internal/middleware/session_validations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "internal/api/api.h"
#include "internal/api/platform_client.h"
#include "tests/support/fake_platform.h"
#include "tests/support/held_answer.h"
#include "tests/support/log_capture.h"

namespace orvanta::middleware {
namespace {

using namespace std::chrono_literals;
using testsupport::HeldAnswer;
using testsupport::LogCapture;

constexpr std::string_view kRefusedLine = "Session validations refused: ";

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The fixture's platform holds every validation until the test releases it, then confirms it.
class SessionValidationsTest : public testing::Test {
 protected:
  SessionValidationsTest() { platform_.AnswerWith("GET", "/auth/validate", held_.Handler()); }
  ~SessionValidationsTest() override {
    held_.Release();
    for (auto& f : pending_) f.wait();
  }

  // start begins a validation of id on a thread of its own.
  void start(std::string id) {
    pending_.push_back(std::async(std::launch::async, [this, id] { return validations_.Validate(id); }));
  }
  // waitUntilWaiting waits, for a bounded time, until n requests wait in validations_.
  bool waitUntilWaiting(std::size_t n) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (validations_.Waiting() == n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::size_t platformCalls() const { return platform_.Requests().size(); }

  testsupport::FakePlatform platform_;
  HeldAnswer held_{{200, {}, ""}};
  api::SessionStore sessions_;
  std::atomic<SessionValidations::Clock::rep> clockTicks_{0};
  SessionValidations validations_{
      sessions_, api::NewPlatformClient(platform_.baseURL()), 3, [this] {
        return SessionValidations::Clock::time_point(SessionValidations::Clock::duration(clockTicks_.load()));
      }};
  std::vector<std::future<std::shared_ptr<api::Session>>> pending_;
};

// Requests for one id that arrive while it is being validated wait for that one platform
// call and go on with the one Session it confirmed, which is stored.
TEST_F(SessionValidationsTest, SameIDSharesOnePlatformCall) {
  for (int i = 0; i < 3; ++i) start("same");
  ASSERT_TRUE(waitUntilWaiting(3));
  ASSERT_TRUE(held_.WaitHeld(1, 30s));
  held_.Release();
  std::vector<std::shared_ptr<api::Session>> got;
  for (auto& f : pending_) got.push_back(f.get());
  pending_.clear();
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[2], got[0]);
  EXPECT_EQ(sessions_.Get("same"), got[0]);
  EXPECT_EQ(platformCalls(), 1u);
  EXPECT_EQ(held_.MostHeld(), 1u);
  EXPECT_EQ(validations_.Waiting(), 0u);

  // Once stored, the id is answered from the store.
  EXPECT_EQ(validations_.Validate("same"), got[0]);
  EXPECT_EQ(platformCalls(), 1u);
}

// With the bound reached, a request is refused at once without a platform call, even for
// an id being validated; refusals are logged at once, then at most once per interval with
// the count since the last line; once the waiting requests are answered, validations run again.
TEST_F(SessionValidationsTest, BeyondTheBoundRefusedAtOnceAndLoggedSparingly) {
  for (std::string id : {"a", "b", "c"}) start(id);
  ASSERT_TRUE(waitUntilWaiting(3));
  ASSERT_TRUE(held_.WaitHeld(3, 30s));
  {
    LogCapture log;
    EXPECT_EQ(validations_.Validate("d"), nullptr);
    EXPECT_EQ(count(log.Text(),
                    "Session validations refused: 1 since the last such line, 3 already waiting for "
                    "the platform; those requests were sent to /login\n"),
              1u)
        << log.Text();
  }
  {
    LogCapture log;
    for (std::string id : {"a", "e", "f", "g"}) EXPECT_EQ(validations_.Validate(id), nullptr) << id;
    clockTicks_ += std::chrono::duration_cast<SessionValidations::Clock::duration>(9s).count();
    EXPECT_EQ(validations_.Validate("h"), nullptr);
    EXPECT_EQ(count(log.Text(), kRefusedLine), 0u) << log.Text();
  }
  {
    LogCapture log;
    clockTicks_ += std::chrono::duration_cast<SessionValidations::Clock::duration>(1s).count();
    EXPECT_EQ(validations_.Validate("i"), nullptr);
    EXPECT_EQ(count(log.Text(), kRefusedLine), 1u) << log.Text();
    EXPECT_NE(log.Text().find("Session validations refused: 6 since the last such line"), std::string::npos)
        << log.Text();
  }
  EXPECT_EQ(platformCalls(), 3u);
  EXPECT_EQ(validations_.Waiting(), 3u);

  held_.Release();
  for (auto& f : pending_) EXPECT_NE(f.get(), nullptr);
  pending_.clear();
  EXPECT_EQ(validations_.Waiting(), 0u);
  EXPECT_NE(validations_.Validate("d"), nullptr);
  EXPECT_EQ(platformCalls(), 4u);
  EXPECT_EQ(held_.MostHeld(), 3u);
}

// Refusals counted after the last line are logged by the next validation once the interval
// has passed, so the end of a flood is not lost while the console is still used.
TEST_F(SessionValidationsTest, LaterValidationLogsTheRest) {
  for (std::string id : {"a", "b", "c"}) start(id);
  ASSERT_TRUE(waitUntilWaiting(3));
  {
    LogCapture log;
    EXPECT_EQ(validations_.Validate("d"), nullptr);
    EXPECT_EQ(validations_.Validate("e"), nullptr);
    EXPECT_EQ(count(log.Text(), kRefusedLine), 1u) << log.Text();
  }
  held_.Release();
  for (auto& f : pending_) f.wait();
  pending_.clear();
  LogCapture log;
  clockTicks_ += std::chrono::duration_cast<SessionValidations::Clock::duration>(10s).count();
  EXPECT_NE(validations_.Validate("f"), nullptr);
  EXPECT_NE(log.Text().find("Session validations refused: 1 since the last such line"), std::string::npos)
      << log.Text();
}

// A validation the platform refuses or cannot answer stores nothing and frees its place.
TEST(SessionValidationsRefusalTest, RefusedOrUnreachableStoresNothing) {
  testsupport::FakePlatform platform;
  platform.Answer("GET", "/auth/validate", {401, {}, "no"});
  api::SessionStore sessions;
  SessionValidations refusing(sessions, api::NewPlatformClient(platform.baseURL()), 1);
  EXPECT_EQ(refusing.Validate("x"), nullptr);
  EXPECT_EQ(refusing.Validate("x"), nullptr);
  EXPECT_EQ(platform.Requests().size(), 2u);
  SessionValidations unreachable(sessions, api::NewPlatformClient("http://127.0.0.1:1/api"), 1);
  EXPECT_EQ(unreachable.Validate("y"), nullptr);
  EXPECT_EQ(unreachable.Waiting(), 0u);
  EXPECT_EQ(sessions.Get("x"), nullptr);
  EXPECT_EQ(sessions.Get("y"), nullptr);
}

}  // namespace
}  // namespace orvanta::middleware
