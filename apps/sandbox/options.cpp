/*
 * Turns command-line arguments into SandboxOptions in one pass from left to right. Apart from
 * help, an option takes its value after "=" or from the next argument, and the first bad one ends
 * the parse with an error. A repeated option overwrites its earlier value. The required port and
 * the fault settings as a whole are checked after the loop, when every argument has been read.
 */
#include "apps/sandbox/options.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <optional>

namespace orvanta::sandbox {
namespace {

// Accepts text only when all of it is a number that fits the type: "80a" and empty text give
// nothing, and so does 70000 for a 16-bit port.
template <class Number>
std::optional<Number> readNumber(std::string_view text) {
  Number n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

const std::string_view kSandboxUsage =
    "usage: orvanta-sandbox --port N [--data FILE] [--synthetic-jobs N] [--latency-ms MAX]\n"
    "                       [--error-rate R] [--reset-rate R] [--truncate-rate R]\n"
    "                       [--malformed-rate R] [--seed S]\n"
    "Serves the sandbox Orvanta platform API on http://127.0.0.1:N/api (port 0 picks one).\n"
    "Rates are shares of requests from 0 to 1; latency is a random delay up to MAX ms.\n";

Result<SandboxOptions> ParseSandboxOptions(std::span<const std::string_view> args) {
  SandboxOptions options;
  bool portGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help returns at once, so it needs no port and ignores what follows it; an error in an
    // earlier argument is still reported instead.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (!arg.starts_with("--")) return Fail(fmt::format("unexpected argument \"{}\"", arg));
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // The split is at the first "=", so "--data=a=b" gives the value "a=b". "--data=" gives an
    // empty value, which is not the same as a missing one.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // Advancing i keeps the loop from reading the value again as an option. The next argument is
      // taken as it stands, even when it starts with "--".
      value = args[++i];
    }
    if (!value) return Fail(fmt::format("{} needs a value", name));
    auto bad = [&] { return Fail(fmt::format("{}: invalid value \"{}\"", name, *value)); };

    if (name == "--port") {
      auto port = readNumber<std::uint16_t>(*value);
      if (!port) return bad();
      options.port = *port;
      portGiven = true;
    } else if (name == "--data") {
      if (value->empty()) return bad();
      options.dataFile = std::string(*value);
    } else if (name == "--synthetic-jobs") {
      auto count = readNumber<int>(*value);
      // A signed type parses "-5" successfully, so negative counts need their own test.
      if (!count || *count < 0) return bad();
      options.syntheticJobs = *count;
    } else if (name == "--latency-ms") {
      auto ms = readNumber<std::int64_t>(*value);
      if (!ms || *ms < 0) return bad();
      options.faults.maxLatency = std::chrono::milliseconds(*ms);
    } else if (name == "--seed") {
      auto seed = readNumber<std::uint64_t>(*value);
      if (!seed) return bad();
      options.faults.seed = *seed;
    } else {
      // The four rates differ only in the field they fill, so the name picks a pointer and null
      // means that no option has this name. The range from 0 to 1 is left to ValidateFaultOptions.
      double* rate = name == "--error-rate"       ? &options.faults.errorRate
                     : name == "--reset-rate"     ? &options.faults.resetRate
                     : name == "--truncate-rate"  ? &options.faults.truncateRate
                     : name == "--malformed-rate" ? &options.faults.malformedRate
                                                  : nullptr;
      if (!rate) return Fail(fmt::format("unknown option {}", name));
      auto r = readNumber<double>(*value);
      if (!r) return bad();
      *rate = *r;
    }
  }
  if (!portGiven) return Fail("--port is required");
  if (auto ok = ValidateFaultOptions(options.faults); !ok) return std::unexpected(ok.error());
  return options;
}

}  // namespace orvanta::sandbox
