/*
 * Checks fault settings and draws a random delay and at most one fault for each request. Next
 * makes its draws from one generator under a mutex, so a seed fixes the sequence of decisions,
 * which calls receive in the order they get the lock. The constructor does not validate, so
 * ValidateFaultOptions has to come first.
 */
#include "apps/sandbox/faults.h"

#include <fmt/format.h>

namespace orvanta::sandbox {

Status ValidateFaultOptions(const FaultOptions& o) {
  if (o.maxLatency.count() < 0) return Fail("latency must not be negative");
  const double rates[] = {o.errorRate, o.resetRate, o.truncateRate, o.malformedRate};
  double sum = 0;
  for (double r : rates) {
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(r >= 0 && r <= 1)) return Fail(fmt::format("fault rate {} is not between 0 and 1", r));
    sum += r;
  }
  // The small slack admits rates meant to total 1 whose floating-point sum lands just above it.
  if (sum > 1 + 1e-9) return Fail(fmt::format("fault rates add up to {}, more than 1", sum));
  return {};
}

FaultInjector::FaultInjector(FaultOptions options) : options_(options), random_(options.seed) {}

bool FaultInjector::Active() const {
  return options_.maxLatency.count() > 0 || options_.errorRate > 0 || options_.resetRate > 0 ||
         options_.truncateRate > 0 || options_.malformedRate > 0;
}

FaultDecision FaultInjector::Next() {
  FaultDecision decision;
  if (!Active()) return decision;
  std::lock_guard lock(mutex_);
  if (options_.maxLatency.count() > 0) {
    std::uniform_int_distribution<std::int64_t> delay(0, options_.maxLatency.count());
    decision.delay = std::chrono::milliseconds(delay(random_));
  }
  // One draw picks at most one fault: the rates are consecutive slices of [0, 1).
  double u = std::uniform_real_distribution<double>(0, 1)(random_);
  const std::pair<double, Fault> slices[] = {{options_.errorRate, Fault::Error},
                                             {options_.resetRate, Fault::Reset},
                                             {options_.truncateRate, Fault::Truncate},
                                             {options_.malformedRate, Fault::Malformed}};
  // Subtracting each rate moves u to the start of the next slice. With an error rate of 0.1 and a
  // reset rate of 0.2, a draw of 0.25 misses the first, becomes 0.15 and picks Reset. A draw
  // beyond the last slice leaves the fault at None.
  for (auto [rate, fault] : slices) {
    if (u < rate) {
      decision.fault = fault;
      break;
    }
    u -= rate;
  }
  return decision;
}

}  // namespace orvanta::sandbox
