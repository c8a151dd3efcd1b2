/*
 * Passes command lines to ParseSandboxOptions and checks the options it returns. One test sets
 * every option it checks to a distinct value, another confirms that leaving the fault options out
 * gives an inactive FaultInjector, and a table lists command lines that must be refused.
 */
#include "apps/sandbox/options.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace orvanta::sandbox {
namespace {

// Lets a test write its arguments as a braced list. The views point at string literals, which
// outlive the call.
Result<SandboxOptions> parse(std::vector<std::string_view> args) { return ParseSandboxOptions(args); }

// Every option is read, in both spellings.
TEST(SandboxOptionsTest, ReadsEveryOption) {
  // Values follow either as the next argument or after an equals sign. The four rates add up to 1,
  // so a total of exactly 1 must be accepted.
  auto o =
      parse({"--port", "8081", "--data=/tmp/x.json", "--synthetic-jobs", "10000", "--latency-ms", "250", "--error-rate",
             "0.1", "--reset-rate=0.2", "--truncate-rate", "0.3", "--malformed-rate", "0.4", "--seed", "42"});
  ASSERT_TRUE(o) << o.error().message;
  EXPECT_EQ(o->port, 8081);
  EXPECT_EQ(o->dataFile, "/tmp/x.json");
  EXPECT_EQ(o->syntheticJobs, 10000);
  EXPECT_EQ(o->faults.maxLatency, std::chrono::milliseconds(250));
  EXPECT_DOUBLE_EQ(o->faults.errorRate, 0.1);
  EXPECT_DOUBLE_EQ(o->faults.resetRate, 0.2);
  EXPECT_DOUBLE_EQ(o->faults.truncateRate, 0.3);
  EXPECT_DOUBLE_EQ(o->faults.malformedRate, 0.4);
  EXPECT_EQ(o->faults.seed, 42u);
}

// Without fault options nothing misbehaves.
TEST(SandboxOptionsTest, FaultsOffByDefault) {
  // Port 0 counts as a given port, unlike the NoPort case below, which is refused.
  auto o = parse({"--port", "0"});
  ASSERT_TRUE(o);
  // Checked through an injector built from the parsed options, so the defaults are tested by their
  // effect.
  EXPECT_FALSE(FaultInjector(o->faults).Active());
  EXPECT_TRUE(o->dataFile.empty());
}

struct BadArgs {
  std::string name;
  // The arguments as typed, without a program name in front.
  std::vector<std::string_view> args;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const BadArgs& c, std::ostream* os) { *os << c.name; }
};

class SandboxOptionsRejectsTest : public testing::TestWithParam<BadArgs> {};

// A command line that cannot be served as written is refused.
TEST_P(SandboxOptionsRejectsTest, Refuses) { EXPECT_FALSE(parse(GetParam().args)); }

// Cases about other options include a valid port, so that a missing port is not what gets them
// refused. In RatesAddUpAboveOne each rate is within range alone, but 0.6 and 0.6 make 1.2. Port
// 65536 is one above the largest TCP port.
INSTANTIATE_TEST_SUITE_P(Table, SandboxOptionsRejectsTest,
                         testing::ValuesIn(std::vector<BadArgs>{
                             {"NoPort", {}},
                             {"PortTooLarge", {"--port", "65536"}},
                             {"PortNotNumber", {"--port", "http"}},
                             {"MissingValue", {"--port"}},
                             {"UnknownOption", {"--port", "1", "--verbose", "1"}},
                             {"StrayArgument", {"--port", "1", "seed.json"}},
                             {"RateAboveOne", {"--port", "1", "--error-rate", "1.5"}},
                             {"NegativeRate", {"--port", "1", "--reset-rate", "-0.1"}},
                             {"RatesAddUpAboveOne", {"--port", "1", "--error-rate", "0.6", "--reset-rate", "0.6"}},
                             {"NegativeLatency", {"--port", "1", "--latency-ms", "-5"}},
                             {"NegativeJobs", {"--port", "1", "--synthetic-jobs", "-1"}},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::sandbox
