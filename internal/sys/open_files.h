#pragma once
// The process's limit on open files (descriptors: sockets included).

#include <cstdint>
#include <limits>

#include "internal/errors/error.h"

namespace orvanta::sys {

// OpenFileLimit is the limit on open files: soft is the one in force, hard the ceiling an
// unprivileged process may raise it to.
struct OpenFileLimit {
  // kUnlimited stands for no limit, as on Windows, where sockets count against none.
  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t soft = kUnlimited;
  std::uint64_t hard = kUnlimited;
};

// RaiseOpenFileLimit raises the soft limit on open files to the hard limit and gives the
// limit now in force. Services often start with a soft limit of 1,024, which a server
// holding a descriptor per browser and several per platform call in flight reaches at a
// few hundred busy users; the hard limit is what the operator meant to allow. Nothing
// changes where there is no such limit (Windows).
Result<OpenFileLimit> RaiseOpenFileLimit();

}  // namespace orvanta::sys
