#include "internal/http/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include "internal/http/response.h"
#include "internal/sys/cpus.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::http {
namespace {

using testsupport::Send;
using testsupport::TestServer;

// A handler blocked on one connection does not delay another connection.
TEST(ServerConcurrencyTest, BlockedHandlerDoesNotDelayOthers) {
  std::mutex mu;
  std::condition_variable cv;
  bool blockedEntered = false;
  bool release = false;
  std::vector<std::string> events;
  TestServer server([&](ResponseWriter& w, const Request& r) {
    std::unique_lock lock(mu);
    if (r.path == "/block") {
      blockedEntered = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(15), [&] { return release; });
      events.push_back("block done");
    } else {
      events.push_back("fast done");
    }
  });
  auto slow = std::async(std::launch::async, [&] { return Send(server.port(), "GET", "/block"); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(15), [&] { return blockedEntered; }));
  }
  auto fast = Send(server.port(), "GET", "/fast");
  EXPECT_EQ(fast.status, 200);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(slow.get().status, 200);
  std::lock_guard lock(mu);
  EXPECT_EQ(events, (std::vector<std::string>{"fast done", "block done"}));
}

#if defined(__linux__)
std::size_t threadsOfProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}
#endif

// With more handlers blocked than the server has loop threads (one per usable CPU), another
// connection is still served; the threads added for them leave once they are spare. The
// server notices blocked handlers also after it has been idle long enough to stop
// looking for them until woken.
class ServerBlockedTest : public ::testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(ServerBlockedTest, HandlersBeyondLoopThreads) {
#if !defined(__linux__)
  GTEST_SKIP() << "counts threads through /proc";
#else
  const std::size_t blockedCount = std::max<std::size_t>(2, sys::UsableCpus()) + 2;
  std::mutex mu;
  std::condition_variable cv;
  std::size_t entered = 0;
  bool release = false;
  TestServer server([&](ResponseWriter& w, const Request& r) {
    if (r.path != "/block") return;
    std::unique_lock lock(mu);
    ++entered;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
  });
  ASSERT_EQ(Send(server.port(), "GET", "/warm-up").status, 200);
  const std::size_t before = threadsOfProcess();
  std::this_thread::sleep_for(GetParam());

  std::vector<std::future<testsupport::TestResponse> > blocked;
  for (std::size_t i = 0; i < blockedCount; ++i) {
    blocked.push_back(std::async(std::launch::async, [&] { return Send(server.port(), "GET", "/block"); }));
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered == blockedCount; }))
        << entered << " of " << blockedCount << " handlers started";
  }
  EXPECT_EQ(Send(server.port(), "GET", "/fast").status, 200);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& answer : blocked) EXPECT_EQ(answer.get().status, 200);

  // Spare threads look about once a second whether they are still needed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (threadsOfProcess() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(threadsOfProcess(), before);
#endif
}

INSTANTIATE_TEST_SUITE_P(Pause, ServerBlockedTest,
                         ::testing::Values(std::chrono::milliseconds(0), std::chrono::milliseconds(500)),
                         [](const auto& info) { return info.param.count() == 0 ? "Busy" : "AfterIdle"; });

// fetchWhole reads one answer on a new connection as fast as it comes; once the answer
// has begun, each read gives up after readTimeout. It gives how many bytes arrived
// before the server closed, or 0 when a read gave up.
std::size_t fetchWhole(std::uint16_t port, std::chrono::milliseconds readTimeout) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  // Read by hand: asio's own read would wait on past the timeout. The first read waits as
  // long as the handler takes (long under a sanitizer); the timeout is for the rest.
  std::vector<char> chunk(1 << 20);
  std::size_t total = 0;
  while (true) {
    ssize_t n = ::recv(socket.native_handle(), chunk.data(), chunk.size(), 0);
    if (n == 0) return total;
    if (n < 0) return 0;
    if (total == 0) {
      timeval tv{static_cast<time_t>(readTimeout.count() / 1000),
                 static_cast<suseconds_t>(readTimeout.count() % 1000 * 1000)};
      setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    total += static_cast<std::size_t>(n);
  }
}

// A handler that keeps its thread long enough for a helper to join the loop, then
// answers more than the socket takes at once to a client that reads at full speed: the
// rest of the answer goes on when the helper leaves, not only when the loop's own thread
// next looks up on its own, a second later.
TEST(ServerConcurrencyTest, LargeAnswerGoesOnAfterTheHelperLeaves) {
#if defined(_WIN32)
  GTEST_SKIP() << "sets the read timeout the POSIX way";
#else
  const std::string answer(24 << 20, 'x');
  TestServer server([&](ResponseWriter& w, const Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w.Write(answer);
  });
  for (int i = 0; i < 20; ++i) {
    EXPECT_GT(fetchWhole(server.port(), std::chrono::milliseconds(600)), answer.size()) << "request " << i;
  }
#endif
}

}  // namespace
}  // namespace orvanta::http
