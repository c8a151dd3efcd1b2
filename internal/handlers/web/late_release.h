#pragma once
// LateRelease destroys values on a thread of its own, so that a page built from a large
// structure (the ten thousand records of a job search) goes out while that structure is
// freed rather than after it: freeing it takes milliseconds. One value waits at most, beside
// the one being destroyed; a value handed over while one already waits is destroyed by
// the caller, as if there were no LateRelease, and so is every value when the thread
// could not be started.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/value/value.h"

namespace orvanta::handlers::web {

class LateRelease {
 public:
  LateRelease();
  // ~LateRelease destroys the value that waits, if any, and ends the thread.
  ~LateRelease();
  LateRelease(const LateRelease&) = delete;
  LateRelease& operator=(const LateRelease&) = delete;

  // Release takes value over, to destroy it soon on the thread.
  void Release(Value value);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable handedOver_;
  // mutex_ guards waiting_, the value handed over and not yet taken by the thread, and
  // stopping_.
  std::optional<Value> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvanta::handlers::web
