#pragma once
// SideTask runs one piece of work on a thread of its own while the caller goes on with
// another, for the steps of a request that are large enough (milliseconds of work on a
// large platform answer) to be worth a second core. A request never fails for want of a
// thread: when none can be started, the work runs on the caller's thread once its
// result is asked for.
//
//   SideTask<std::string> tail([&] { return describe(secondHalf); });
//   describe(firstHalf, out);
//   out += tail.Get();

#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace orvanta::parallel {

template <class R>
class SideTask {
  static_assert(!std::is_reference_v<R>, "the work gives a value or nothing");

 public:
  explicit SideTask(std::function<R()> work) : work_(std::move(work)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Out of threads: Get runs the work on the caller's thread.
    }
  }
  // The destructor waits for the work, so that it never outlives what it reads.
  ~SideTask() {
    if (thread_.joinable()) thread_.join();
  }
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // Get waits for the work and gives its result; a failure thrown by the work is thrown
  // here, on the caller's thread. Call it once.
  R Get() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (!done_) {
      run();
    }
    if (failure_) std::rethrow_exception(failure_);
    if constexpr (!std::is_void_v<R>) return std::move(*result_);
  }

 private:
  // Outcome holds the work's result; work that gives nothing leaves only done_.
  using Outcome = std::optional<std::conditional_t<std::is_void_v<R>, bool, R>>;

  void run() {
    try {
      if constexpr (std::is_void_v<R>) {
        work_();
      } else {
        result_.emplace(work_());
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
    done_ = true;
  }

  std::function<R()> work_;
  Outcome result_;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it uses is in place
};

}  // namespace orvanta::parallel
