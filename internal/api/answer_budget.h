#pragma once
// AnswerBudget bounds the memory that large platform answers take while they are decoded,
// process-wide: whatever the number of parallel searches, the answers being decoded at
// once hold at most a budget of bytes between them. A search takes a Share of its answer
// before decoding it and gives it back when done. A share that does not fit waits until
// the shares before it are given back, in the order the searches asked, and then goes
// ahead: a search is delayed, never refused. A share larger than the whole budget goes
// ahead alone, once nothing else is held.
//
// A share is counted in answer bytes; what decoding builds from one answer byte (the
// parsed document, the records, the description) is a few bytes more, so the memory held
// is a small multiple of the budget (see bench/README.md, job search memory).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orvanta::api {

// kDefaultAnswerBudget suits a 2-core machine with tens of gigabytes: six 20 MB answers
// decode at once, three times what two cores work on, and what decoding holds for them
// together stays around half a gigabyte.
inline constexpr std::size_t kDefaultAnswerBudget = std::size_t{128} << 20;

class AnswerBudget {
 public:
  explicit AnswerBudget(std::size_t bytes);
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  // Share holds bytes of the budget until it is destroyed.
  class Share {
   public:
    Share(Share&& other) noexcept;
    Share& operator=(Share&&) = delete;
    ~Share();

   private:
    friend class AnswerBudget;
    Share(AnswerBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    AnswerBudget* budget_;
    std::size_t bytes_;
  };

  // Take waits for bytes of the budget, in turn, and gives them as a Share.
  Share Take(std::size_t bytes);

  // Held gives the bytes that shares hold now; Waiting the number of Take calls that wait.
  std::size_t Held() const;
  std::size_t Waiting() const;

 private:
  void giveBack(std::size_t bytes);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // mutex_ guards held_, the bytes given out, and the turn numbers: nextTurn_ is the turn
  // of the next Take, servingTurn_ the turn that may go ahead once its share fits.
  std::size_t held_ = 0;
  std::uint64_t nextTurn_ = 0;
  std::uint64_t servingTurn_ = 0;
};

}  // namespace orvanta::api
