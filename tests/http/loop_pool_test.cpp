#include "internal/http/loop_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "internal/sys/memory.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace orvanta::http {
namespace {

// Memory that blocking work freed goes back to the system once the pool has been idle,
// with no further work arriving, also when the work ran for longer than the pool's idle
// looks (which then saw no work begin). The wait is bounded, not timed: the release is
// due about two seconds after the work, and the test gives it thirty.
TEST(LoopPoolTest, FreedMemoryGoesBackWhenIdle) {
#if !defined(__GLIBC__) || !defined(__linux__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Elsewhere the C library keeps no freed memory to give back, the resident size is not
  // read this way, or a sanitizer's allocator holds freed memory on purpose.
  GTEST_SKIP() << "needs glibc's allocator on Linux";
#else
  // As the console sets the allocator up: freed large blocks stay in its heap.
  sys::KeepBuffersWarm();
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  constexpr int kBlocks = 64;
  // resident gives the bytes of this process in memory; the freed blocks count in it until
  // they go back to the system.
  auto resident = [] {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, pages = 0;
    if (statm) {
      if (std::fscanf(statm, "%lu %lu", &size, &pages) != 2) pages = 0;
      std::fclose(statm);
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  };
  const std::size_t before = resident();

  LoopPool pool;
  std::thread running([&] { pool.Run(); });
  std::promise<void> worked;
  boost::asio::post(pool.At(0).Context(), [&] {
    LoopPool::Blocking blocking(pool, pool.At(0));
    std::vector<std::unique_ptr<char[]> > blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.emplace_back(new char[kBlock]);
      std::memset(blocks.back().get(), 1, kBlock);
    }
    // Longer than two idle looks of the other loops, which see the scope begin and then nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    blocks.clear();
    worked.set_value();
  });
  worked.get_future().wait();
  const std::size_t afterWork = resident();
  EXPECT_GE(afterWork, before + kBlocks / 2 * kBlock) << "the freed blocks should stay with the allocator at first";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (resident() >= before + kBlocks / 2 * kBlock && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(resident(), before + kBlocks / 2 * kBlock);
  pool.Stop();
  running.join();
#endif
}

}  // namespace
}  // namespace orvanta::http
