#include "internal/handlers/web/late_release.h"

#include <system_error>
#include <utility>

#include "internal/log/logger.h"

namespace orvanta::handlers::web {

LateRelease::LateRelease() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // Out of threads: every value is then destroyed by its caller.
    log::Printf("http: cannot start a thread: {}", e.what());
  }
}

LateRelease::~LateRelease() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  handedOver_.notify_one();
  thread_.join();
}

void LateRelease::Release(Value value) {
  if (!thread_.joinable()) return;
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
