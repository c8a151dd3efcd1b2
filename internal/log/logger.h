#pragma once
// The process logger. Every log line goes to standard error as
// "2025/01/04 01:46:54 text\n" (local time), written with one write so that
// lines from different threads never interleave and nothing waits in a buffer.
// Debug texts go to standard output unchanged, also with one write each.

#include <fmt/format.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace orvanta::log {

// Line writes one log line: the local date and time, a blank, the text, a line feed.
// A text that ends in a line feed already (a platform's error answer, often) gets no
// second one, which would leave an empty line without a time stamp in the log.
void Line(std::string_view text);

// LineParts writes one log line whose text is parts one after another, with one write,
// ended with a line feed as Line ends it.
// The parts go out as they are, without first being copied into one buffer, which
// matters for a line that carries a whole platform answer of many megabytes.
void LineParts(std::initializer_list<std::string_view> parts);

// LetWrittenLinesGo tells the system that the log lines written so far need not stay in
// its cache once they are on the disk, where standard error is a file. Call it before
// writing a line of many megabytes: the pages that earlier lines took then carry it,
// instead of the file taking fresh memory for every megabyte it grows.
void LetWrittenLinesGo();

// Printf formats with fmt syntax and writes one log line, ended as Line ends it.
template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args);

namespace detail {
// LineStart gives the start of a log line: the time stamp and the blank after it.
std::string LineStart();
// WriteLine writes a complete log line (line feed included) with one write.
void WriteLine(std::string_view line);
// EndsLine tells whether text already ends the line it is written on.
inline bool EndsLine(std::string_view text) { return !text.empty() && text.back() == '\n'; }
}  // namespace detail

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  // The text is formatted straight behind the time stamp, so that a large value (a whole
  // platform answer of many megabytes) is copied into the line once, not twice.
  std::string line = detail::LineStart();
  const std::size_t start = line.size();
  fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
  if (!detail::EndsLine(std::string_view(line).substr(start))) line += '\n';
  detail::WriteLine(line);
}

// Fatal writes one log line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

// Debug writes text to standard output as it is: no time stamp, no line feed added.
void Debug(std::string_view text);

// Timestamp gives the current local time as "2025/01/04 01:46:54".
std::string Timestamp();

}  // namespace orvanta::log
