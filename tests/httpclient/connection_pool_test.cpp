#include "internal/httpclient/connection_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_platform.h"

namespace orvanta::httpclient {
namespace {

using namespace std::chrono_literals;
using testsupport::CannedAnswer;
using testsupport::FakePlatform;

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// fetch sends GET url on a borrowed handle and gives the status, 0 when the transfer failed.
long fetch(const ConnectionPool::Lease& lease, const std::string& url) {
  CURL* h = lease.get();
  if (!h) return 0;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discardBody);
  if (curl_easy_perform(h) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

struct IdleCase {
  std::string name;
  std::chrono::milliseconds idleTimeout;
  // pause is how long the handle waits in the pool between the two requests.
  std::chrono::milliseconds pause;
  std::size_t connections;
  friend void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }
};

class PoolIdleTest : public testing::TestWithParam<IdleCase> {};

// A handle back within the idle time-out is lent again with its kept-alive connection;
// one left unused for longer is closed, so the next request needs a new connection.
TEST_P(PoolIdleTest, ReusesOnlyWithinTimeout) {
  const IdleCase& c = GetParam();
  FakePlatform platform;
  platform.Answer("GET", "/x", CannedAnswer{200, {}, "ok"});
  ConnectionPool pool(c.idleTimeout);
  EXPECT_EQ(fetch(pool.Checkout(), platform.baseURL() + "/x"), 200);
  std::this_thread::sleep_for(c.pause);
  EXPECT_EQ(fetch(pool.Checkout(), platform.baseURL() + "/x"), 200);
  EXPECT_EQ(platform.ConnectionCount(), c.connections);
  EXPECT_EQ(pool.IdleCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, PoolIdleTest,
                         testing::ValuesIn(std::vector<IdleCase>{
                             {"WithinTimeoutReused", std::chrono::hours(1), 0ms, 1},
                             {"PastTimeoutClosed", 50ms, 300ms, 2},
                         }),
                         [](const auto& info) { return info.param.name; });

// After a burst, every handle idle past the time-out is closed at the next checkout, not
// only the one that would have been lent, so the burst's connections do not linger.
TEST(PoolIdleBurstTest, ExpiredHandlesAllClosed) {
  FakePlatform platform;
  platform.Answer("GET", "/x", CannedAnswer{200, {}, "ok"});
  ConnectionPool pool(50ms);
  {
    std::vector<ConnectionPool::Lease> burst;
    for (int i = 0; i < 5; ++i) burst.push_back(pool.Checkout());
    for (const auto& lease : burst) EXPECT_EQ(fetch(lease, platform.baseURL() + "/x"), 200);
  }
  EXPECT_EQ(pool.IdleCount(), 5u);
  std::this_thread::sleep_for(300ms);
  {
    ConnectionPool::Lease lease = pool.Checkout();
    EXPECT_EQ(pool.IdleCount(), 0u);
    EXPECT_EQ(fetch(lease, platform.baseURL() + "/x"), 200);
  }
  EXPECT_EQ(pool.IdleCount(), 1u);
  EXPECT_EQ(platform.ConnectionCount(), 6u);
}

}  // namespace
}  // namespace orvanta::httpclient
