#pragma once
// The sandbox platform's command line:
//
//   orvanta-sandbox --port N [--data FILE] [--synthetic-jobs N] [--latency-ms MAX]
//                   [--error-rate R] [--reset-rate R] [--truncate-rate R]
//                   [--malformed-rate R] [--seed S]
//
// Each option may also be written --name=value.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/sandbox/faults.h"
#include "internal/errors/error.h"

namespace orvanta::sandbox {

struct SandboxOptions {
  // port on 127.0.0.1; 0 lets the system pick a free one.
  std::uint16_t port = 0;
  // dataFile is the data set to load; empty means the repository's seed file.
  std::string dataFile;
  // syntheticJobs generated jobs are added to the data set's at start.
  int syntheticJobs = 0;
  FaultOptions faults;
  // help is set by --help; nothing else is then looked at.
  bool help = false;
};

// kSandboxUsage is the text printed for --help and after a command-line error.
extern const std::string_view kSandboxUsage;

// ParseSandboxOptions reads the arguments that follow the program name.
Result<SandboxOptions> ParseSandboxOptions(std::span<const std::string_view> args);

}  // namespace orvanta::sandbox
