#include "internal/httpclient/connection_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal/httpclient/client.h"
#include "tests/support/fake_platform.h"
#include "tests/support/linked_namespaces.h"

// A platform host that vanishes while an answer is pending, and one that is only slow,
// as the pool's connections meet them: the client in one network namespace, the fake
// platform in another, joined by a link the test cuts.

namespace orvanta::httpclient {
namespace {

using namespace std::chrono_literals;
using testsupport::FakePlatform;
using testsupport::LinkedNamespaces;
using Side = LinkedNamespaces::Side;

// kShortKeepAlive, with kProbes unanswered probes ending a connection in the client's
// namespace, finds a dead peer in 1 s + 3 x 1 s = 4 s.
constexpr ConnectionPool::KeepAlive kShortKeepAlive{1s, 1s};
constexpr int kProbes = 3;
constexpr std::chrono::seconds kDetection = kShortKeepAlive.idle + kProbes * kShortKeepAlive.interval;
// kGiveUp only stops a call that would otherwise never end; it is far beyond kDetection.
constexpr std::chrono::seconds kGiveUp = 60s;

class KeepAliveTest : public testing::Test {
 protected:
  void SetUp() override {
    auto made = LinkedNamespaces::Make();
    if (!made) GTEST_SKIP() << "cannot make network namespaces: " << made.error().message;
    net_ = std::move(*made);
    // The system's probe count is a setting of each network namespace; this changes the
    // client's own only.
    Status probes =
        net_->Run(Side::kNear, "echo " + std::to_string(kProbes) + " > /proc/sys/net/ipv4/tcp_keepalive_probes");
    ASSERT_TRUE(probes) << probes.error().message;
    // Sockets belong to the namespace of the thread that makes them, and the platform's
    // threads to that of the thread that starts them.
    std::thread([this] {
      if (net_->Enter(Side::kFar)) platform_ = std::make_unique<FakePlatform>(LinkedNamespaces::Address(Side::kFar));
    }).join();
    ASSERT_TRUE(platform_ && platform_->port() != 0);
    platform_->AnswerWith("GET", "/pending", [this](http::ResponseWriter& w, const http::Request&) {
      std::unique_lock<std::mutex> lock(mutex_);
      arrived_ = true;
      changed_.notify_all();
      changed_.wait_until(lock, answerAt_, [this] { return released_; });
      lock.unlock();
      w.Write("late answer");
    });
  }

  void TearDown() override {
    if (!net_) return;
    // A call still pending gets its answer once the link is back, so the caller ends.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    (void)net_->SetLinkUp(Side::kFar, true);
    if (caller_.joinable()) caller_.join();
    platform_.reset();
    net_.reset();
  }

  // StartCall sends GET /pending from the client's namespace on a thread of its own; the
  // platform answers after answerAfter (or when the test ends).
  std::future<Result<Response>> StartCall(std::chrono::steady_clock::duration answerAfter) {
    answerAt_ = std::chrono::steady_clock::now() + answerAfter;
    std::promise<Result<Response>> promise;
    std::future<Result<Response>> result = promise.get_future();
    caller_ = std::thread([this, url = platform_->baseURL() + "/pending", promise = std::move(promise)]() mutable {
      if (Status entered = net_->Enter(Side::kNear); !entered) {
        promise.set_value(std::unexpected(entered.error()));
        return;
      }
      Client client(std::make_shared<ConnectionPool>(ConnectionPool::kIdleTimeout, kShortKeepAlive));
      Result<Request> request = NewRequest("GET", url);
      promise.set_value(request ? client.Do(*request) : std::unexpected(request.error()));
    });
    return result;
  }

  // WaitUntilArrived reports whether the pending request reached the platform.
  bool WaitUntilArrived() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, [this] { return arrived_; });
  }

  std::unique_ptr<LinkedNamespaces> net_;
  std::unique_ptr<FakePlatform> platform_;
  std::thread caller_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the request reached the platform; the test lets the answer go.
  bool arrived_ = false;
  bool released_ = false;
  std::chrono::steady_clock::time_point answerAt_ = std::chrono::steady_clock::time_point::max();
};

// A platform host that drops off the network with an answer pending ends the call with
// the connection error once the keep-alive probes go unanswered.
TEST_F(KeepAliveTest, VanishedPlatformEndsTheCall) {
  std::future<Result<Response>> call = StartCall(std::chrono::hours(1));
  ASSERT_TRUE(WaitUntilArrived());
  Status cut = net_->SetLinkUp(Side::kFar, false);
  ASSERT_TRUE(cut) << cut.error().message;
  const auto cutAt = std::chrono::steady_clock::now();

  ASSERT_EQ(call.wait_for(kGiveUp), std::future_status::ready) << "the call outlived a dead platform";
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - cutAt;
  RecordProperty("seconds_to_error", std::to_string(waited.count()));

  Result<Response> result = call.get();
  ASSERT_FALSE(result) << "status " << result->status;
  std::cout << "after the link was cut (keep-alive " << kShortKeepAlive.idle.count() << " s + " << kProbes << " x "
            << kShortKeepAlive.interval.count() << " s), " << waited.count() << " s to: " << result.error().message
            << "\n";
  EXPECT_NE(result.error().message.find("timed out"), std::string::npos) << result.error().message;
}

// A live platform that answers long after a dead one would have been found is still
// waited for: its host answers the probes.
TEST_F(KeepAliveTest, SlowPlatformIsWaitedFor) {
  std::future<Result<Response>> call = StartCall(kDetection + 3s);
  ASSERT_TRUE(WaitUntilArrived());
  ASSERT_EQ(call.wait_for(kGiveUp), std::future_status::ready);
  Result<Response> result = call.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "late answer");
}

}  // namespace
}  // namespace orvanta::httpclient
