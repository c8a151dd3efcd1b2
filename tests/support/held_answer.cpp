/*
 * Each handler shares ownership of the State with the HeldAnswer, so a waiting request can finish
 * after the object is gone. A request counts itself in, sleeps until Release or the time limit,
 * counts itself out, and writes its answer after giving up the lock.
 */
#include "tests/support/held_answer.h"

#include <algorithm>

namespace orvanta::testsupport {

HeldAnswer::HeldAnswer(CannedAnswer answer) : state_(std::make_shared<State>()) { state_->answer = std::move(answer); }

HeldAnswer::~HeldAnswer() { Release(); }

http::Handler HeldAnswer::Handler() const {
  return [state = state_](http::ResponseWriter& w, const http::Request&) {
    {
      std::unique_lock lock(state->mu);
      ++state->held;
      state->mostHeld = std::max(state->mostHeld, state->held);
      // Wakes WaitHeld, which sleeps on the same condition variable until the count reaches its n.
      state->changed.notify_all();
      // The predicate is tested before sleeping, so a request that comes after Release passes
      // straight through. Waiting gives up the mutex, which lets further requests be counted.
      state->changed.wait_for(lock, kHoldAtMost, [&] { return state->released; });
      --state->held;
      state->changed.notify_all();
    }
    for (const auto& [name, value] : state->answer.headers) w.Header().Add(name, value);
    w.WriteHeader(state->answer.status);
    if (!state->answer.body.empty()) w.Write(state->answer.body);
  };
}

void HeldAnswer::Release() {
  std::lock_guard lock(state_->mu);
  state_->released = true;
  state_->changed.notify_all();
}

std::size_t HeldAnswer::Held() const {
  std::lock_guard lock(state_->mu);
  return state_->held;
}

std::size_t HeldAnswer::MostHeld() const {
  std::lock_guard lock(state_->mu);
  return state_->mostHeld;
}

bool HeldAnswer::WaitHeld(std::size_t n, std::chrono::milliseconds within) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, within, [&] { return state_->held >= n; });
}

}  // namespace orvanta::testsupport
