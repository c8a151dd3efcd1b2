#include "internal/parallel/side_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvanta::parallel {
namespace {

// The work runs on another thread, alongside the caller's own, and Get hands over its
// result once both are done.
TEST(SideTaskTest, RunsAlongsideTheCaller) {
  std::atomic<bool> callerDone{false};
  const auto caller = std::this_thread::get_id();
  SideTask<std::string> task([&] {
    while (!callerDone.load()) std::this_thread::yield();  // finishes only after the caller's part
    return std::string(std::this_thread::get_id() == caller ? "caller" : "side");
  });
  callerDone.store(true);
  EXPECT_EQ(task.Get(), "side");
}

// A failure thrown by the work reaches the caller at Get, not the side thread's end
// (which would end the process).
TEST(SideTaskTest, FailureReachesTheCaller) {
  SideTask<int> task([]() -> int { throw std::runtime_error("decoding failed"); });
  try {
    (void)task.Get();
    FAIL() << "Get returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "decoding failed");
  }
}

// A task whose result is never asked for is waited for, so it never outlives what it reads.
TEST(SideTaskTest, DestructionWaitsForTheWork) {
  std::atomic<int> finished{0};
  {
    SideTask<int> task([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return ++finished;
    });
  }
  EXPECT_EQ(finished.load(), 1);
}

// Work that gives nothing runs the same way: Get waits for it and passes its failure on.
TEST(SideTaskTest, WorkWithoutResult) {
  std::atomic<bool> ran{false};
  SideTask<void> done([&] { ran.store(true); });
  done.Get();
  EXPECT_TRUE(ran.load());
  SideTask<void> failing([] { throw std::runtime_error("log write failed"); });
  EXPECT_THROW(failing.Get(), std::runtime_error);
}

}  // namespace
}  // namespace orvanta::parallel
