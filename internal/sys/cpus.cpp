/*
 * Works out how many CPUs this process may use, at least one. The count comes from the affinity
 * mask, or from the hardware when the mask can't be read, and on Linux a cgroup v2 quota can lower
 * it. Each source gives an empty optional when it has no answer, so the caller goes on with what
 * it already knows.
 */
#include "internal/sys/cpus.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <bit>
#else
#include <sched.h>
#endif

namespace orvanta::sys {
namespace {

std::optional<std::size_t> parseCount(std::string_view text) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x", an empty text or a number too large for size_t gives
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::size_t> affinityCpus() {
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return std::nullopt;
  return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  // A machine with more CPUs than cpu_set_t holds fails here and falls back.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  const int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<std::size_t>(count);
#endif
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened reads as empty text, which both parsers turn into no quota.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::size_t> quotaCpus() {
#if defined(__linux__)
  const std::optional<std::string> group = OwnCgroupV2(readFile("/proc/self/cgroup"));
  if (!group) return std::nullopt;
  return CpusOfQuota(readFile("/sys/fs/cgroup" + (*group == "/" ? std::string() : *group) + "/cpu.max"));
#else
  return std::nullopt;
#endif
}

}  // namespace

std::size_t UsableCpus() {
  std::optional<std::size_t> cpus = affinityCpus();
  if (!cpus) cpus = std::thread::hardware_concurrency();
  // A quota can lower the count but not raise it: with 8 CPUs, a quota of 2 gives 2 and one of 16
  // leaves 8.
  if (const std::optional<std::size_t> quota = quotaCpus(); quota && *quota < *cpus) cpus = quota;
  // hardware_concurrency may return 0 when it can't tell.
  return *cpus == 0 ? 1 : *cpus;
}

std::optional<std::size_t> CpusOfQuota(std::string_view cpuMax) {
  if (!cpuMax.empty() && cpuMax.back() == '\n') cpuMax.remove_suffix(1);
  const std::size_t blank = cpuMax.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view quotaText = cpuMax.substr(0, blank);
  const std::optional<std::size_t> period = parseCount(cpuMax.substr(blank + 1));
  if (!period || *period == 0 || quotaText == "max") return std::nullopt;
  const std::optional<std::size_t> quota = parseCount(quotaText);
  if (!quota || *quota == 0) return std::nullopt;
  // Rounds up, so part of a CPU counts as a whole one: "150000 100000" gives 249999 / 100000 = 2.
  return (*quota + *period - 1) / *period;
}

std::optional<std::string> OwnCgroupV2(std::string_view procSelfCgroup) {
  // Each line is "ID:CONTROLLERS:PATH"; the v2 hierarchy's is "0::PATH".
  while (!procSelfCgroup.empty()) {
    const std::size_t end = procSelfCgroup.find('\n');
    const std::string_view line = procSelfCgroup.substr(0, end);
    // Dropping three characters keeps the slash: "0::/app" gives "/app".
    if (line.starts_with("0::/")) return std::string(line.substr(3));
    if (end == std::string_view::npos) break;
    procSelfCgroup.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace orvanta::sys
