#include "internal/sys/cpus.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::sys {
namespace {

struct QuotaCase {
  std::string name;
  std::string cpuMax;
  std::optional<std::size_t> want;
};

const std::vector<QuotaCase> kQuotaCases = {
    {"NoQuota", "max 100000\n", std::nullopt},
    {"TwoCpus", "200000 100000\n", 2},
    {"HalfACpuRoundsUp", "50000 100000\n", 1},
    {"OneAndAHalfRoundUp", "150000 100000\n", 2},
    {"JustOverOneRoundsUp", "100001 100000\n", 2},
    {"OtherPeriod", "30000 10000\n", 3},
    {"WithoutLineFeed", "400000 100000", 4},
    {"Empty", "", std::nullopt},
    {"OneField", "200000\n", std::nullopt},
    {"ZeroPeriod", "200000 0\n", std::nullopt},
    {"ZeroQuota", "0 100000\n", std::nullopt},
    {"NotANumber", "lots 100000\n", std::nullopt},
    {"TrailingJunk", "200000 100000 x\n", std::nullopt},
    {"NegativeQuota", "-1 100000\n", std::nullopt},
};

class CpusOfQuotaTest : public ::testing::TestWithParam<QuotaCase> {};

// A cgroup's cpu.max gives the CPUs its quota keeps busy, rounded up; "max" and any text
// not of the kernel's form set no cap.
TEST_P(CpusOfQuotaTest, Reads) { EXPECT_EQ(CpusOfQuota(GetParam().cpuMax), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(CpuMax, CpusOfQuotaTest, ::testing::ValuesIn(kQuotaCases),
                         [](const auto& info) { return info.param.name; });

// The process's cgroup v2 group is the path of the "0::" line, wherever that line stands;
// a host with only v1 hierarchies has none.
TEST(OwnCgroupV2Test, FindsTheUnifiedLine) {
  EXPECT_EQ(OwnCgroupV2("0::/system.slice/orvanta-console.service\n"), "/system.slice/orvanta-console.service");
  EXPECT_EQ(OwnCgroupV2("0::/\n"), "/");
  EXPECT_EQ(OwnCgroupV2("12:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n0::/docker/abc\n"), "/docker/abc");
  EXPECT_EQ(OwnCgroupV2("0::/user.slice"), "/user.slice");
  EXPECT_EQ(OwnCgroupV2("12:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n"), std::nullopt);
  EXPECT_EQ(OwnCgroupV2(""), std::nullopt);
  EXPECT_EQ(OwnCgroupV2("10::/not-v2\n"), std::nullopt);
}

#if defined(__linux__)
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pinned to two CPUs, the process may use two (or fewer where its cgroup's quota says so);
// pinned to one, one.
TEST(UsableCpusTest, CountsTheAffinityMask) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  if (CPU_COUNT(&own) < 2) GTEST_SKIP() << "this process may use only one CPU";
  // A cgroup quota (a container's CPU limit, say) caps what the mask allows.
  std::optional<std::size_t> quota;
  if (std::optional<std::string> group = OwnCgroupV2(readFile("/proc/self/cgroup"))) {
    quota = CpusOfQuota(readFile("/sys/fs/cgroup" + (*group == "/" ? std::string() : *group) + "/cpu.max"));
  }
  std::vector<int> first;
  for (int cpu = 0; cpu < CPU_SETSIZE && first.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &own)) first.push_back(cpu);
  }
  for (std::size_t pinned : {std::size_t{2}, std::size_t{1}}) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < pinned; ++i) CPU_SET(first[i], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(UsableCpus(), quota ? std::min(pinned, *quota) : pinned) << pinned << " CPUs pinned";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
  EXPECT_LE(UsableCpus(), static_cast<std::size_t>(CPU_COUNT(&own)));
}
#endif

}  // namespace
}  // namespace orvanta::sys
