#pragma once
// AnswerBudget bounds the memory that large platform answers take while they are received
// and decoded, process-wide: whatever the number of parallel searches, the answers held at
// once hold about a budget of bytes between them. A search takes a Share before it asks
// the platform, sized by what it expects, and fits the share to its answer once the answer
// has arrived; it gives the share back when done. A share that does not fit waits until
// the shares before it are given back, in the order the searches asked, and then goes
// ahead: a search is delayed, never refused. A share larger than the whole budget goes
// ahead alone, once nothing else is held.
//
// A share that must grow to its answer waits for the difference ahead of every share not
// yet taken. When every share held waits to grow, one of them grows past the budget, so
// that none waits forever for another: the budget is exceeded by at most one answer's
// growth at a time.
//
// A share is counted in answer bytes; what decoding builds from one answer byte (the
// parsed document, the records, the description) is a few bytes more, so the memory held
// is a small multiple of the budget (see bench/README.md, job search memory).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvanta::api {

// kDefaultAnswerBudget suits a 2-core machine with tens of gigabytes: three 20 MB answers
// decode at once, each on two threads, which keeps both cores busy; what decoding holds
// for them together stays around a third of a gigabyte (bench/README.md).
inline constexpr std::size_t kDefaultAnswerBudget = std::size_t{64} << 20;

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

    // Fit makes the share hold bytes, the size of the answer that has arrived: a surplus
    // is given back at once, a growth waits as the budget's header says. The next share
    // taken for an answer expects bytes.
    void Fit(std::size_t bytes);

   private:
    friend class AnswerBudget;
    Share(AnswerBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    AnswerBudget* budget_;
    std::size_t bytes_;
    bool fitted_ = false;
  };

  // Take waits for bytes of the budget, in turn, and gives them as a Share.
  Share Take(std::size_t bytes);
  // TakeForAnswer waits, in turn, for a share sized for an answer not yet asked for: the
  // last answer a share was fitted to, at least a sixteenth of the budget, so that at most
  // sixteen answers are received at once; the whole budget while no answer is known.
  Share TakeForAnswer();

  // GivenBackSince reports whether the last share given back was fitted to an answer of
  // at least bytes, at or after since: a search that follows a like one finds the memory
  // that decoding that answer left free still in the process.
  bool GivenBackSince(std::size_t bytes, std::chrono::steady_clock::time_point since) const;

  // Held gives the bytes that shares hold now; Waiting the number of Take and Fit calls
  // that wait.
  std::size_t Held() const;
  std::size_t Waiting() const;

 private:
  Share take(std::optional<std::size_t> bytes);
  void fit(Share& share, std::size_t bytes);
  // giveBack returns the bytes of a share that ends, fitted to an answer or not.
  void giveBack(std::size_t bytes, bool fitted);
  // fits reports whether bytes more fit beside what is held; mutex_ is held.
  bool fits(std::size_t bytes) const { return held_ <= limit_ && bytes <= limit_ - held_; }

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // mutex_ guards held_, the bytes given out, and the turn numbers: nextTurn_ is the turn
  // of the next Take, servingTurn_ the turn that may go ahead once its share fits. It also
  // guards the shares that wait to grow (growing_, and growingHeld_, the bytes they hold)
  // and lastAnswer_, the size the last share was fitted to; lastGivenBack_ is when the
  // last share ended, and lastGivenBackBytes_ the answer it was fitted to (0 if none).
  std::size_t held_ = 0;
  std::uint64_t nextTurn_ = 0;
  std::uint64_t servingTurn_ = 0;
  std::size_t growing_ = 0;
  std::size_t growingHeld_ = 0;
  std::optional<std::size_t> lastAnswer_;
  std::optional<std::chrono::steady_clock::time_point> lastGivenBack_;
  std::size_t lastGivenBackBytes_ = 0;
};

}  // namespace orvanta::api
