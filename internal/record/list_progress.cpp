/*
 * Passes finished elements from the decoding thread to the reader under one mutex; once abandoned_
 * is set, later reports are dropped.
 */
#include "internal/record/list_progress.h"

namespace orvanta::record {

void ListProgress::Starting() {
  if (started_) Changing();
  started_ = true;
}

void ListProgress::Filled(const void* first, std::size_t count, bool now) {
  // Elements added one by one are reported at 64, 128 and so on.
  if (!now && count < reported_ + kStretch) return;
  reported_ = count;
  std::lock_guard lock(mutex_);
  if (abandoned_) return;
  first_ = first;
  ready_ = count;
  changed_.notify_all();
}

void ListProgress::Changing() {
  std::unique_lock lock(mutex_);
  if (abandoned_) return;
  abandoned_ = true;
  stop_.store(true, std::memory_order_release);
  changed_.notify_all();
  // Waiting gives up the mutex, which Follow needs to clear reading_.
  changed_.wait(lock, [&] { return !reading_; });
}

void ListProgress::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

}  // namespace orvanta::record
