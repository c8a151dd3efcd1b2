/*
 * Lifts the soft descriptor limit to the hard one with getrlimit and setrlimit; where either
 * fails, the caller gets an error made of its name and errno's text.
 */
#include "internal/sys/open_files.h"

#if !defined(_WIN32)
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#endif

namespace orvanta::sys {

#if defined(_WIN32)

Result<OpenFileLimit> RaiseOpenFileLimit() { return OpenFileLimit{}; }

#else

namespace {

// RLIM_INFINITY differs between systems, so it is matched by name and turned into kUnlimited.
std::uint64_t fromRlim(rlim_t value) {
  return value == RLIM_INFINITY ? OpenFileLimit::kUnlimited : static_cast<std::uint64_t>(value);
}

std::unexpected<Error> failure(const char* call) {
  return Fail(std::string(call) + " RLIMIT_NOFILE: " + std::strerror(errno));
}

}  // namespace

Result<OpenFileLimit> RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return failure("getrlimit");
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return failure("setrlimit");
  }
  return OpenFileLimit{fromRlim(limit.rlim_cur), fromRlim(limit.rlim_max)};
}

#endif

}  // namespace orvanta::sys
