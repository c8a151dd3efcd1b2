#include "internal/sys/stack_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orvanta::sys {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The trace starts at the caller, with its name and source line, one frame a line; the
// frames further out follow, down to the program's entry.
TEST(StackTraceTest, StartsAtItsCaller) {
  const std::string trace = StackTrace();
  EXPECT_THAT(firstLine(trace), StartsWith(" 0# TestBody at ")) << trace;
  EXPECT_THAT(firstLine(trace), HasSubstr("tests/sys/stack_trace_test.cpp:")) << trace;
  EXPECT_THAT(trace, HasSubstr("\n 1# ")) << trace;
  EXPECT_THAT(trace, HasSubstr("# main\n")) << trace;
  EXPECT_NE(trace.back(), '\n');
}

// Threads that write traces at once, each on a thread of its own (as a server's helper
// threads fail requests), each get their own stack.
TEST(StackTraceTest, ThreadsAtOnce) {
  std::vector<std::string> traces(8);
  std::vector<std::thread> threads;
  for (std::string& trace : traces) threads.emplace_back([&trace] { trace = StackTrace(); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& trace : traces) {
    EXPECT_THAT(firstLine(trace), StartsWith(" 0# operator() at ")) << trace;
    EXPECT_THAT(firstLine(trace), HasSubstr("tests/sys/stack_trace_test.cpp:")) << trace;
  }
}

}  // namespace
}  // namespace orvanta::sys
