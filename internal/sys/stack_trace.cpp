#include "internal/sys/stack_trace.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#if defined(ORVANTA_HAVE_LIBBACKTRACE)
#include <backtrace.h>
#include <cxxabi.h>
#else
#include <boost/stacktrace.hpp>
#endif

namespace orvanta::sys {

#if defined(ORVANTA_HAVE_LIBBACKTRACE)

namespace {

void ignoreError(void*, const char*, int) {}

// The process has one libbacktrace state, used by one thread at a time under
// stateMutex. A state reads the program's debug information the first time it looks up
// a frame, tens of megabytes, and never frees it: with a state per thread, every new
// thread that wrote a stack trace kept a copy of its own, and the server starts threads
// as its load asks. Traces are rare (a request that failed), so taking turns costs
// nothing that matters.
std::mutex stateMutex;

// sharedState gives the state, made on first use; stateMutex must be held.
backtrace_state* sharedState() {
  static backtrace_state* const state = backtrace_create_state(nullptr, /*threaded=*/0, ignoreError, nullptr);
  return state;
}

struct Frames {
  backtrace_state* state;
  std::string text;
  int count = 0;
};

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

void startFrame(Frames& frames) {
  if (frames.count != 0) frames.text += '\n';
  const std::string number = std::to_string(frames.count++);
  if (number.size() < 2) frames.text += ' ';
  frames.text += number;
  frames.text += "# ";
}

void addAddress(Frames& frames, std::uintptr_t pc) {
  char hex[2 * sizeof pc];
  const auto end = std::to_chars(hex, hex + sizeof hex, pc, 16).ptr;
  frames.text += "0x";
  frames.text.append(hex, end);
}

// addSymbol writes a frame that has no source information: its function's name from
// the symbol table, or its address.
void addSymbol(void* data, std::uintptr_t pc, const char* name, std::uintptr_t, std::uintptr_t) {
  auto& frames = *static_cast<Frames*>(data);
  if (name) {
    frames.text += demangled(name);
  } else {
    addAddress(frames, pc);
  }
}

// addFrame writes one frame; a call inlined into another comes as a frame of its own.
int addFrame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto& frames = *static_cast<Frames*>(data);
  // The outermost frame's return address is none: there is nothing to show for it.
  if (pc == static_cast<std::uintptr_t>(-1)) return 0;
  startFrame(frames);
  if (function) {
    frames.text += demangled(function);
  } else {
    const std::size_t before = frames.text.size();
    backtrace_syminfo(frames.state, pc, addSymbol, ignoreError, &frames);
    if (frames.text.size() == before) addAddress(frames, pc);
  }
  if (file) {
    frames.text += " at ";
    frames.text += file;
    frames.text += ':';
    frames.text += std::to_string(line);
  }
  return 0;
}

}  // namespace

std::string StackTrace() {
  std::lock_guard lock(stateMutex);
  Frames frames{sharedState(), {}, 0};
  if (!frames.state) return {};
  // Skipping one frame starts the trace at StackTrace's caller.
  backtrace_full(frames.state, 1, addFrame, ignoreError, &frames);
  return std::move(frames.text);
}

#else

std::string StackTrace() {
  std::string trace = boost::stacktrace::to_string(boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1)));
  while (!trace.empty() && trace.back() == '\n') trace.pop_back();
  return trace;
}

#endif

}  // namespace orvanta::sys
