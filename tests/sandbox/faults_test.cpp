#include "apps/sandbox/faults.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace orvanta::sandbox {
namespace {

std::map<Fault, int> countFaults(FaultOptions options, int draws) {
  FaultInjector injector(options);
  std::map<Fault, int> counts;
  for (int i = 0; i < draws; ++i) ++counts[injector.Next().fault];
  return counts;
}

// A rate of one gives that fault to every request; no rates give none.
TEST(FaultInjectorTest, CertainAndAbsentFaults) {
  EXPECT_EQ(countFaults({.errorRate = 1}, 200)[Fault::Error], 200);
  EXPECT_EQ(countFaults({.resetRate = 1}, 200)[Fault::Reset], 200);
  EXPECT_EQ(countFaults({.truncateRate = 1}, 200)[Fault::Truncate], 200);
  EXPECT_EQ(countFaults({.malformedRate = 1}, 200)[Fault::Malformed], 200);
  EXPECT_EQ(countFaults({}, 200)[Fault::None], 200);
}

// Mixed rates give each fault roughly its share, one fault at most per request.
TEST(FaultInjectorTest, SharesFollowRates) {
  auto counts = countFaults({.errorRate = 0.2, .resetRate = 0.1, .malformedRate = 0.3, .seed = 7}, 10000);
  EXPECT_NEAR(counts[Fault::Error], 2000, 300);
  EXPECT_NEAR(counts[Fault::Reset], 1000, 300);
  EXPECT_NEAR(counts[Fault::Malformed], 3000, 300);
  EXPECT_EQ(counts[Fault::Truncate], 0);
  EXPECT_NEAR(counts[Fault::None], 4000, 300);
}

// The same seed gives the same decisions; delays stay within the maximum.
TEST(FaultInjectorTest, SeededAndBounded) {
  FaultOptions options{.maxLatency = std::chrono::milliseconds(40), .errorRate = 0.5, .seed = 99};
  FaultInjector a(options), b(options);
  bool sawDelay = false;
  for (int i = 0; i < 500; ++i) {
    FaultDecision x = a.Next(), y = b.Next();
    EXPECT_EQ(x.fault, y.fault);
    EXPECT_EQ(x.delay, y.delay);
    EXPECT_GE(x.delay.count(), 0);
    EXPECT_LE(x.delay.count(), 40);
    sawDelay = sawDelay || x.delay.count() > 0;
  }
  EXPECT_TRUE(sawDelay);
}

}  // namespace
}  // namespace orvanta::sandbox
