#include "internal/sys/memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace orvanta::sys {
namespace {

// residentKiB reads the process's resident memory; 0 where /proc is missing.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A written buffer's pages go back at once, the bytes around them stay, and the buffer
// can still be freed.
TEST(ForgetPagesTest, GivesBackTheBuffersPages) {
  constexpr std::size_t kSize = std::size_t{32} << 20;
  auto buffer = std::make_unique<char[]>(kSize);
  for (std::size_t i = 0; i < kSize; i += 512) buffer[i] = 'x';
  buffer[kSize - 1] = 'y';
  const long written = residentKiB();
  // Not page-aligned on purpose: the partial pages at both ends are kept.
  ForgetPages(buffer.get() + 1, kSize - 2);
  const long forgotten = residentKiB();
  if (written == 0) GTEST_SKIP() << "no /proc/self/status";
  EXPECT_GT(written - forgotten, 30 * 1024);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(buffer[kSize - 1], 'y');
}

}  // namespace
}  // namespace orvanta::sys
