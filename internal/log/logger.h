#pragma once
// The process logger. Every log line goes to standard error as
// "2025/01/04 01:46:54 text\n" (local time), written with one write so that
// lines from different threads never interleave and nothing waits in a buffer. The
// text is written in the escaped form of line_text.h, so that no text can end its line
// early or add one: every line of the log is one entry and starts with its time stamp.
// Debug texts go to standard output unchanged, also with one write each.

#include <fmt/format.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace orvanta::log {

// Line writes one log line: the local date and time, a blank, the escaped text, a line
// feed.
void Line(std::string_view text);

// LineWithTrace writes text as one log line and each line of trace (a stack trace, one
// frame a line) as a log line of its own after it, all with one write, so that the
// entry stays together and every line of it starts with the time stamp.
void LineWithTrace(std::string_view text, std::string_view trace);

// LineParts writes one log line whose text is parts one after another, with one write,
// as Line writes it.
// The parts go out as they are, without first being copied into one buffer, which
// matters for a line that carries a whole platform answer of many megabytes.
void LineParts(std::initializer_list<std::string_view> parts);

// Printf formats with fmt syntax and writes one log line as Line writes it.
template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args);

namespace detail {
// LineStart gives the start of a log line: the time stamp and the blank after it.
std::string LineStart();
// EndLine escapes line from start on where needed and ends it with a line feed.
void EndLine(std::string& line, std::size_t start);
// WriteLine writes a complete log line (line feed included) with one write.
void WriteLine(std::string_view line);
}  // namespace detail

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  // The text is formatted straight behind the time stamp, so that a large value (a whole
  // platform answer of many megabytes) is copied into the line once, not twice.
  std::string line = detail::LineStart();
  const std::size_t start = line.size();
  fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
  detail::EndLine(line, start);
  detail::WriteLine(line);
}

// Fatal writes one log line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

// Debug writes text to standard output as it is: no time stamp, no line feed added.
void Debug(std::string_view text);

// Timestamp gives the current local time as "2025/01/04 01:46:54".
std::string Timestamp();

}  // namespace orvanta::log
