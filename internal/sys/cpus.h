#pragma once
// The CPUs this process may run on.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::sys {

// UsableCpus counts the CPUs the process may use: those of its affinity mask (taskset,
// systemd's AllowedCPUs=, a container's cpuset), fewer where its cgroup's CPU quota
// (systemd's CPUQuota=, a container's CPU limit) allows less time than that; at least one.
// The machine's core count where the system tells neither.
std::size_t UsableCpus();

// CpusOfQuota reads a cgroup v2 cpu.max text, "QUOTA PERIOD" in microseconds or "max
// PERIOD" for none: the CPUs that quota keeps busy, rounded up, or nothing when no
// quota is set or the text is not of that form.
std::optional<std::size_t> CpusOfQuota(std::string_view cpuMax);

// OwnCgroupV2 reads /proc/self/cgroup: the path of the process's cgroup v2 group (its
// "0::" line, "/system.slice/orvanta-console.service" say), or nothing without one.
std::optional<std::string> OwnCgroupV2(std::string_view procSelfCgroup);

}  // namespace orvanta::sys
