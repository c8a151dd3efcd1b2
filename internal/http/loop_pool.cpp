#include "internal/http/loop_pool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <system_error>

#include "internal/log/logger.h"
#include "internal/sys/cpus.h"
#include "internal/sys/memory.h"

namespace orvanta::http {
namespace {

// A Blocking scope holding its loop's last free thread this long gets the loop a helper
// thread; the watch looks every kWatchEvery while work comes.
constexpr std::chrono::microseconds kHelpAfter{1000};
constexpr std::chrono::microseconds kWatchEvery{1000};
// The watch sleeps until woken after this many looks found nothing to do.
constexpr int kWatchIdleLooks = 200;
constexpr std::chrono::milliseconds kIdleBeforeRelease{900};

std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// makeLoops makes one loop per CPU the process may use; two at least, so that a loop
// waiting for its helper is never the only one.
std::vector<std::unique_ptr<LoopPool::Loop>> makeLoops() {
  std::vector<std::unique_ptr<LoopPool::Loop>> made;
  const std::size_t count = std::max<std::size_t>(2, sys::UsableCpus());
  for (std::size_t i = 0; i < count; ++i) made.push_back(std::make_unique<LoopPool::Loop>());
  return made;
}

}  // namespace

LoopPool::LoopPool() : loops_(makeLoops()) {}

LoopPool::~LoopPool() = default;

LoopPool::Blocking::Blocking(LoopPool& pool, Loop& loop) : pool_(pool), loop_(loop) { pool_.enterBlocking(loop_); }

LoopPool::Blocking::~Blocking() { pool_.leaveBlocking(loop_); }

void LoopPool::Run() {
  // The loops end only when the pool stops, never for want of work.
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepLooping;
  for (auto& loop : loops_) keepLooping.push_back(boost::asio::make_work_guard(loop->ioc_));
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    loops_.front()->looping_.fetch_add(1);  // this thread
    for (std::size_t i = 1; i < loops_.size(); ++i) startLoopThread(*loops_[i], false);
  }
  watchThread_ = std::thread([this] { watch(); });
  runLoop(*loops_.front(), false);
  // The loops have stopped; threads still in a Blocking scope leave when it closes.
  watchThread_.join();
  std::list<LoopThread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(loopThreads_);
  }
  for (LoopThread& t : threads) t.thread.join();
}

void LoopPool::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (auto& loop : loops_) loop->ioc_.stop();
  }
  std::lock_guard lock(watchMu_);
  watchStop_ = true;
  watchWake_.notify_all();
}

// runLoop runs loop on the calling thread until the pool stops. A helper leaves as soon
// as the loop has another free thread. Every thread looks up once a second when no work
// comes, to join the helpers that left and to give memory back when idle.
void LoopPool::runLoop(Loop& loop, bool isHelper) {
  IdleLook lastLook{entered_.load(std::memory_order_relaxed), std::chrono::steady_clock::now()};
  while (true) {
    std::size_t ran = loop.ioc_.run_one_for(isHelper ? std::chrono::milliseconds(100) : std::chrono::seconds(1));
    if (loop.ioc_.stopped()) break;
    if (isHelper && retireIfSpare(loop)) return;
    if (ran != 0) continue;
    joinRetiredThreads();
    releaseMemoryWhenIdle(lastLook);
  }
  std::lock_guard lock(mu_);
  loop.looping_.fetch_sub(1);
}

// joinRetiredThreads joins the helpers that have left their loops. The memory their work
// used stays with the allocator for the next work to reuse: a helper joins for every
// long request, and giving its buffers back each time would make the next one fault
// tens of megabytes in again. An idle pool gives it back (releaseMemoryWhenIdle).
void LoopPool::joinRetiredThreads() {
  std::lock_guard lock(mu_);
  if (retiredUnjoined_ != 0) reapEndedThreads();
}

// releaseMemoryWhenIdle gives the memory that work left free in the allocator back to
// the system once the pool has been idle. A loop thread's wait can also end early
// without work, so idle means that this thread found no work twice, a second or more
// apart, and no Blocking scope was entered in between.
void LoopPool::releaseMemoryWhenIdle(IdleLook& last) {
  const IdleLook now{entered_.load(std::memory_order_relaxed), std::chrono::steady_clock::now()};
  const bool idle = now.entered == last.entered && now.at - last.at >= kIdleBeforeRelease;
  if (now.entered != last.entered || idle) last = now;
  if (idle && releasedAt_.exchange(now.entered, std::memory_order_relaxed) != now.entered) sys::ReleaseFreeMemory();
}

// reapEndedThreads joins the loop threads that have left their loop; mu_ is held.
void LoopPool::reapEndedThreads() {
  for (auto it = loopThreads_.begin(); it != loopThreads_.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = loopThreads_.erase(it);
      if (retiredUnjoined_ > 0) --retiredUnjoined_;
    } else {
      ++it;
    }
  }
}

// startLoopThread adds a thread to loop: a helper, or the loop's own thread; mu_ is held.
void LoopPool::startLoopThread(Loop& loop, bool isHelper) {
  reapEndedThreads();
  LoopThread& loopThread = loopThreads_.emplace_back(loop);
  loop.looping_.fetch_add(1);
  try {
    loopThread.thread = std::thread([this, &loopThread, isHelper] {
      runLoop(loopThread.loop, isHelper);
      loopThread.done.store(true);
    });
  } catch (const std::system_error& e) {
    // Out of threads: the ones there are go on, once their blocking work is done.
    loop.looping_.fetch_sub(1);
    loopThreads_.pop_back();
    log::Printf("http: cannot start a thread: {}", e.what());
  }
}

// enterBlocking marks the calling thread as inside a Blocking scope; when that leaves
// its loop no free thread, the loop is marked stuck for the watch to help.
void LoopPool::enterBlocking(Loop& loop) {
  entered_.fetch_add(1, std::memory_order_relaxed);
  if (loop.inBlocking_.fetch_add(1) + 1 >= loop.looping_.load()) markStuck(loop);
}

void LoopPool::leaveBlocking(Loop& loop) {
  loop.inBlocking_.fetch_sub(1);
  loop.stuckSince_.store(0);
}

void LoopPool::markStuck(Loop& loop) {
  loop.stuckSince_.store(steadyNanos());
  if (watchAsleep_.load()) {
    std::lock_guard lock(watchMu_);
    watchAsleep_.store(false);
    watchWake_.notify_one();
  }
}

// retireIfSpare lets a helper leave its loop when the loop has another free thread.
bool LoopPool::retireIfSpare(Loop& loop) {
  auto spare = [&] {
    return static_cast<std::int64_t>(loop.looping_.load()) - static_cast<std::int64_t>(loop.inBlocking_.load()) >= 2;
  };
  if (!spare()) return false;
  {
    std::lock_guard lock(mu_);
    if (!spare()) return false;
    loop.looping_.fetch_sub(1);
    ++retiredUnjoined_;
    // A scope entered while this thread was still counted saw a free thread.
    if (loop.inBlocking_.load() >= loop.looping_.load()) markStuck(loop);
  }
  // The work this thread ran last may have queued its next step (the rest of a large
  // answer, say) for this very thread, without waking another: the loop's other thread
  // could then sleep through it for up to a second. Waking the loop hands it over.
  boost::asio::post(loop.ioc_, [] {});
  return true;
}

// watch starts a helper for every loop whose last free thread has been in a Blocking
// scope for kHelpAfter. It looks every kWatchEvery, and sleeps until a stuck loop wakes
// it once kWatchIdleLooks looks in a row found no scope entered and no loop stuck.
void LoopPool::watch() {
  int idleLooks = 0;
  std::uint64_t lastEntered = entered_.load(std::memory_order_relaxed);
  std::unique_lock lock(watchMu_);
  while (!watchStop_) {
    if (idleLooks >= kWatchIdleLooks) {
      watchAsleep_.store(true);
      // A loop that got stuck before the flag was up woke no one: look at it first.
      if (!anyStuck()) watchWake_.wait(lock, [&] { return watchStop_ || !watchAsleep_.load(); });
      watchAsleep_.store(false);
      idleLooks = 0;
    } else {
      watchWake_.wait_for(lock, kWatchEvery, [&] { return watchStop_; });
    }
    if (watchStop_) break;
    lock.unlock();
    const bool stuck = helpStuckLoops();
    const std::uint64_t nowEntered = entered_.load(std::memory_order_relaxed);
    idleLooks = stuck || nowEntered != lastEntered ? 0 : idleLooks + 1;
    lastEntered = nowEntered;
    lock.lock();
  }
}

bool LoopPool::anyStuck() const {
  return std::any_of(loops_.begin(), loops_.end(), [](const auto& loop) { return loop->stuckSince_.load() != 0; });
}

// helpStuckLoops starts the helpers that are due; true when any loop was stuck.
bool LoopPool::helpStuckLoops() {
  bool anyLoopStuck = false;
  const std::int64_t now = steadyNanos();
  for (auto& loop : loops_) {
    std::int64_t since = loop->stuckSince_.load();
    if (since == 0) continue;
    anyLoopStuck = true;
    if (now - since < std::chrono::duration_cast<std::chrono::nanoseconds>(kHelpAfter).count()) continue;
    std::lock_guard lock(mu_);
    if (stopping_) break;
    if (loop->inBlocking_.load() >= loop->looping_.load()) startLoopThread(*loop, true);
    loop->stuckSince_.compare_exchange_strong(since, 0);
  }
  return anyLoopStuck;
}

}  // namespace orvanta::http
