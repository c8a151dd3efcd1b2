#include "internal/api/answer_budget.h"

#include <algorithm>

namespace orvanta::api {

AnswerBudget::AnswerBudget(std::size_t bytes) : limit_(bytes) {}

AnswerBudget::Share::Share(Share&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_), fitted_(other.fitted_) {
  other.budget_ = nullptr;
}

AnswerBudget::Share::~Share() {
  if (budget_) budget_->giveBack(bytes_, fitted_);
}

void AnswerBudget::Share::Fit(std::size_t bytes) {
  if (budget_) budget_->fit(*this, bytes);
}

AnswerBudget::Share AnswerBudget::Take(std::size_t bytes) { return take(bytes); }

AnswerBudget::Share AnswerBudget::TakeForAnswer() { return take(std::nullopt); }

AnswerBudget::Share AnswerBudget::take(std::optional<std::size_t> bytes) {
  std::unique_lock lock(mutex_);
  const std::uint64_t turn = nextTurn_++;
  // An expected size is read when the turn comes, so that searches queued before the first
  // answer arrived expect that answer rather than the whole budget.
  auto wanted = [&] {
    if (bytes) return *bytes;
    return lastAnswer_ ? std::max(*lastAnswer_, limit_ / 16) : limit_;
  };
  // Later turns wait behind this one even when they would fit, so that a large answer is
  // not kept waiting by a stream of small ones; every turn waits behind the shares that
  // grow, which hold answers already received.
  changed_.wait(lock, [&] { return servingTurn_ == turn && growing_ == 0 && (held_ == 0 || fits(wanted())); });
  const std::size_t taken = wanted();
  held_ += taken;
  ++servingTurn_;
  changed_.notify_all();
  return Share(this, taken);
}

void AnswerBudget::fit(Share& share, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  lastAnswer_ = bytes;
  share.fitted_ = true;
  if (bytes <= share.bytes_) {
    held_ -= share.bytes_ - bytes;
    share.bytes_ = bytes;
    changed_.notify_all();
    return;
  }
  const std::size_t more = bytes - share.bytes_;
  ++growing_;
  growingHeld_ += share.bytes_;
  changed_.notify_all();
  // Once everything held is held by shares waiting to grow, nothing else will give room
  // back: the first to see it grows past the budget, and the others then wait for it.
  changed_.wait(lock, [&] { return fits(more) || held_ == growingHeld_; });
  --growing_;
  growingHeld_ -= share.bytes_;
  held_ += more;
  share.bytes_ = bytes;
  changed_.notify_all();
}

void AnswerBudget::giveBack(std::size_t bytes, bool fitted) {
  std::lock_guard lock(mutex_);
  held_ -= bytes;
  lastGivenBack_ = std::chrono::steady_clock::now();
  lastGivenBackBytes_ = fitted ? bytes : 0;
  changed_.notify_all();
}

bool AnswerBudget::GivenBackSince(std::size_t bytes, std::chrono::steady_clock::time_point since) const {
  std::lock_guard lock(mutex_);
  return lastGivenBack_ && *lastGivenBack_ >= since && lastGivenBackBytes_ >= bytes;
}

std::size_t AnswerBudget::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t AnswerBudget::Waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(nextTurn_ - servingTurn_) + growing_;
}

}  // namespace orvanta::api
