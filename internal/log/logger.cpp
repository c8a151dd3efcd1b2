#include "internal/log/logger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace orvanta::log {
namespace {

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
void WriteUnbuffered(std::FILE* stream, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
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
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace detail {

std::string LineStart() {
  std::string start = Timestamp();
  start += ' ';
  return start;
}

void WriteLine(std::string_view line) { WriteUnbuffered(stderr, line); }

}  // namespace detail

void Line(std::string_view text) {
  std::string line = detail::LineStart();
  line.reserve(line.size() + text.size() + 1);
  line += text;
  line += '\n';
  detail::WriteLine(line);
}

void Fatal(std::string_view text) {
  Line(text);
  std::_Exit(1);
}

void Debug(std::string_view text) { WriteUnbuffered(stdout, text); }

}  // namespace orvanta::log
