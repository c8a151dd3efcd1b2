#include "internal/handlers/web/late_release.h"

#include <utility>

namespace orvanta::handlers::web {

LateRelease::LateRelease() : thread_([this] { run(); }) {}

LateRelease::~LateRelease() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  handedOver_.notify_one();
  thread_.join();
}

void LateRelease::Release(Value value) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_) return;  // value is destroyed here, outside the lock
    waiting_ = std::move(value);
  }
  handedOver_.notify_one();
}

void LateRelease::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    handedOver_.wait(lock, [this] { return waiting_ || stopping_; });
    if (!waiting_) return;
    std::optional<Value> taken = std::move(waiting_);
    waiting_.reset();
    // Destroyed outside the lock, so that requests hand over or go on meanwhile.
    lock.unlock();
    taken.reset();
    lock.lock();
  }
}

}  // namespace orvanta::handlers::web
