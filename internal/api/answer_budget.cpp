#include "internal/api/answer_budget.h"

namespace orvanta::api {

AnswerBudget::AnswerBudget(std::size_t bytes) : limit_(bytes) {}

AnswerBudget::Share::Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
  other.budget_ = nullptr;
}

AnswerBudget::Share::~Share() {
  if (budget_) budget_->giveBack(bytes_);
}

AnswerBudget::Share AnswerBudget::Take(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  const std::uint64_t turn = nextTurn_++;
  // Later turns wait behind this one even when they would fit, so that a large answer is
  // not kept waiting by a stream of small ones.
  changed_.wait(lock,
                [&] { return servingTurn_ == turn && (held_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_)); });
  held_ += bytes;
  ++servingTurn_;
  changed_.notify_all();
  return Share(this, bytes);
}

void AnswerBudget::giveBack(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  held_ -= bytes;
  changed_.notify_all();
}

std::size_t AnswerBudget::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t AnswerBudget::Waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(nextTurn_ - servingTurn_);
}

}  // namespace orvanta::api
