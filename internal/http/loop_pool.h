#pragma once
// LoopPool runs event loops, one per CPU the process may use and two at least, each on a
// thread of its own: work that a loop's socket starts is done on the thread that saw it,
// without waking another. Work that may block (a handler waiting on the platform, say)
// runs inside a Blocking scope; when it keeps a loop's every thread for over a
// millisecond, a helper thread joins that loop, so its other work waits a moment at
// most, and the helper leaves once the loop has a free thread without it. After an idle
// second, memory that the allocator keeps free goes back to the system. The pool knows
// nothing of what its loops serve.

// asio's coroutine support uses std::exchange without including its header.
#include <utility>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::http {

class LoopPool {
 public:
  // Loop is one event loop of the pool.
  class Loop {
   public:
    boost::asio::io_context& Context() { return ioc_; }

   private:
    friend class LoopPool;
    boost::asio::io_context ioc_;
    // looping counts the threads running this loop, inBlocking those of them inside a
    // Blocking scope; both are read without the pool's mutex on the fast path.
    std::atomic<std::size_t> looping_{0};
    std::atomic<std::size_t> inBlocking_{0};
    // stuckSince is when the loop's last free thread entered a Blocking scope
    // (nanoseconds of the steady clock), or 0 while the loop has a free thread.
    std::atomic<std::int64_t> stuckSince_{0};
  };

  // Blocking marks the calling thread, which runs loop, as doing work that may block,
  // for as long as it lives.
  class Blocking {
   public:
    Blocking(LoopPool& pool, Loop& loop);
    ~Blocking();
    Blocking(const Blocking&) = delete;
    Blocking& operator=(const Blocking&) = delete;

   private:
    LoopPool& pool_;
    Loop& loop_;
  };

  LoopPool();
  ~LoopPool();
  LoopPool(const LoopPool&) = delete;
  LoopPool& operator=(const LoopPool&) = delete;

  std::size_t Size() const { return loops_.size(); }
  Loop& At(std::size_t i) { return *loops_[i]; }
  // Run runs the first loop on the calling thread and every other loop on a thread of
  // its own until Stop, also when no work is queued; it returns once every thread it
  // started has ended (threads still inside a Blocking scope end when it closes).
  void Run();
  // Stop makes every loop thread leave its loop once its current step is done; Run
  // called after Stop returns at once.
  void Stop();

 private:
  // LoopThread is a thread of a loop besides the one that called Run.
  struct LoopThread {
    explicit LoopThread(Loop& l) : loop(l) {}
    Loop& loop;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // IdleLook is what a loop thread saw when it last found no work: the Blocking scopes
  // entered so far, and when.
  struct IdleLook {
    std::uint64_t entered;
    std::chrono::steady_clock::time_point at;
  };

  void runLoop(Loop& loop, bool isHelper);
  void startLoopThread(Loop& loop, bool isHelper);
  void reapEndedThreads();
  void joinRetiredThreads();
  void releaseMemoryWhenIdle(IdleLook& last);
  bool retireIfSpare(Loop& loop);
  void enterBlocking(Loop& loop);
  void leaveBlocking(Loop& loop);
  void markStuck(Loop& loop);
  void watch();
  bool anyStuck() const;
  bool helpStuckLoops();

  const std::vector<std::unique_ptr<Loop>> loops_;

  std::mutex mu_;
  bool stopping_ = false;              // guarded by mu_
  std::list<LoopThread> loopThreads_;  // guarded by mu_
  // retiredUnjoined counts helpers that left their loop and are not joined yet.
  std::size_t retiredUnjoined_ = 0;  // guarded by mu_
  // entered counts the Blocking scopes entered; releasedAt is its value when free memory
  // last went back to the system.
  std::atomic<std::uint64_t> entered_{0};
  std::atomic<std::uint64_t> releasedAt_{0};

  // The watch thread starts helpers for stuck loops. It looks every millisecond while
  // work comes and sleeps on watchWake once it has stopped for a while; a loop that gets
  // stuck wakes it then.
  std::thread watchThread_;
  std::mutex watchMu_;
  std::condition_variable watchWake_;
  std::atomic<bool> watchAsleep_{false};
  bool watchStop_ = false;  // guarded by watchMu_
};

}  // namespace orvanta::http
