#pragma once
// Fault injection: the sandbox can misbehave the way a distant platform does, so that the
// console's handling of slow, failing and broken answers can be tried. Every request draws
// its own decision from one seeded random generator; all faults are off by default.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "internal/errors/error.h"

namespace orvanta::sandbox {

struct FaultOptions {
  // maxLatency: each answer waits a uniformly drawn time from zero up to this.
  std::chrono::milliseconds maxLatency{0};
  // The four rates are shares of all requests, each from 0 to 1, together at most 1.
  double errorRate = 0;      // answer 500 with a text body
  double resetRate = 0;      // close the connection without an answer
  double truncateRate = 0;   // send only part of the body, then close
  double malformedRate = 0;  // answer 200 with broken JSON
  std::uint64_t seed = 1;
};

// ValidateFaultOptions checks the rates and the latency.
Status ValidateFaultOptions(const FaultOptions& options);

enum class Fault { None, Error, Reset, Truncate, Malformed };

struct FaultDecision {
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::None;
};

class FaultInjector {
 public:
  explicit FaultInjector(FaultOptions options);
  // Next decides the delay and the fault of one request.
  FaultDecision Next();
  // Active reports whether any fault or delay can happen at all.
  bool Active() const;

 private:
  FaultOptions options_;
  std::mutex mutex_;
  std::mt19937_64 random_;
};

}  // namespace orvanta::sandbox
