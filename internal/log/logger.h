#pragma once
// The process logger. Every log line goes to standard error as
// "2025/01/04 01:46:54 text\n" (local time), written with one write so that
// lines from different threads never interleave and nothing waits in a buffer.
// Debug texts go to standard output unchanged, also with one write each.

#include <fmt/format.h>

#include <string_view>

namespace orvanta::log {

// Line writes one log line: the local date and time, a blank, the text, a line feed.
void Line(std::string_view text);

// Printf formats with fmt syntax and writes one log line.
template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Line(fmt::format(format, std::forward<Args>(args)...));
}

// Fatal writes one log line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

// Debug writes text to standard output as it is: no time stamp, no line feed added.
void Debug(std::string_view text);

// Timestamp gives the current local time as "2025/01/04 01:46:54".
std::string Timestamp();

}  // namespace orvanta::log
