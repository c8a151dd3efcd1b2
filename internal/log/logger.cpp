#include "internal/log/logger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "internal/log/line_text.h"
#include "internal/sys/file_cache.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <sys/uio.h>

#include <cerrno>
#endif

namespace orvanta::log {
namespace {

constexpr std::size_t kLargeLine = std::size_t{1} << 20;

std::tm LocalTime(std::time_t t) {
  std::tm out{};
#if defined(_WIN32)
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
  return out;
}

// Both streams are unbuffered (set once below), so each fwrite is one write.
void WriteUnbuffered(std::FILE* stream, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stream); }

// WriteGathered writes parts to stream with one write. Where the system gathers buffers
// in one call (writev), the parts are handed over as they are; elsewhere they are joined
// first. A partial write (a full pipe, a signal) goes on with the rest, as fwrite does.
void WriteGathered(std::FILE* stream, std::span<const std::string_view> parts) {
#if defined(_WIN32)
  std::string joined;
  std::size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  joined.reserve(size);
  for (std::string_view p : parts) joined += p;
  WriteUnbuffered(stream, joined);
#else
  // writev takes at least 1024 buffers (IOV_MAX); callers pass a handful.
  std::vector<iovec> pieces;
  pieces.reserve(parts.size());
  for (std::string_view p : parts) {
    if (!p.empty()) pieces.push_back(iovec{const_cast<char*>(p.data()), p.size()});
  }
  const int fd = fileno(stream);
  iovec* next = pieces.data();
  std::size_t count = pieces.size();
  while (count > 0) {
    ssize_t written = ::writev(fd, next, static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
#endif
}

// binaryMode keeps the C runtime of Windows from turning "\n" into "\r\n" and from
// splitting one unbuffered write into several on the way; elsewhere streams are bytes.
void binaryMode(std::FILE* stream) {
#if defined(_WIN32)
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

struct UnbufferedStreams {
  UnbufferedStreams() {
    binaryMode(stdout);
    binaryMode(stderr);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
};
const UnbufferedStreams kUnbuffered;

}  // namespace

std::string Timestamp() {
  std::tm tm = LocalTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace detail {

std::string LineStart() {
  std::string start = Timestamp();
  start += ' ';
  return start;
}

void EndLine(std::string& line, std::size_t start) {
  const std::size_t unchanged = start + UnchangedPrefix(std::string_view(line).substr(start));
  if (unchanged < line.size()) {
    const std::string rest = line.substr(unchanged);
    line.resize(unchanged);
    AppendLineText(line, rest);
  }
  line += '\n';
}

void WriteLine(std::string_view line) { WriteUnbuffered(stderr, line); }

}  // namespace detail

void Line(std::string_view text) {
  std::string line = detail::LineStart();
  line.reserve(line.size() + text.size() + 1);
  AppendLineText(line, text);
  line += '\n';
  detail::WriteLine(line);
}

void LineWithTrace(std::string_view text, std::string_view trace) {
  const std::string start = detail::LineStart();
  std::string entry = start;
  AppendLineText(entry, text);
  entry += '\n';
  while (!trace.empty()) {
    const std::size_t end = trace.find('\n');
    entry += start;
    AppendLineText(entry, trace.substr(0, end));
    entry += '\n';
    trace.remove_prefix(end == std::string_view::npos ? trace.size() : end + 1);
  }
  detail::WriteLine(entry);
}

void LineParts(std::initializer_list<std::string_view> parts) {
  const std::string start = detail::LineStart();
  // A part that needs escaping is written from an escaped copy; the others, a whole
  // platform answer among them most often, go out in place.
  std::vector<std::string> escaped;
  escaped.reserve(parts.size());
  std::vector<std::string_view> line;
  line.reserve(parts.size() + 2);
  line.push_back(start);
  for (std::string_view part : parts) {
    if (UnchangedPrefix(part) == part.size()) {
      line.push_back(part);
    } else {
      AppendLineText(escaped.emplace_back(), part);
      line.push_back(escaped.back());
    }
  }
  line.push_back("\n");
  std::size_t size = 0;
  for (std::string_view piece : line) size += piece.size();
  // Before a line of megabytes (a whole platform answer), the pages of earlier lines leave
  // the system's file cache so that they carry this one, instead of the log taking fresh
  // memory for every megabyte it grows, which costs several times as much per page.
  if (size >= kLargeLine) sys::DropCachedPages(stderr);
  WriteGathered(stderr, line);
}

void Fatal(std::string_view text) {
  Line(text);
  std::_Exit(1);
}

void Debug(std::string_view text) { WriteUnbuffered(stdout, text); }

}  // namespace orvanta::log
