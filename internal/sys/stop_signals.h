#pragma once
// StopSignals hands the operating system's requests to stop the process to the program:
// SIGTERM and SIGINT on POSIX systems (a service manager's stop, Ctrl-C); on Windows
// Ctrl-C, Ctrl-Break, closing the console window, logging off and shutting down.

#include <functional>
#include <memory>

namespace orvanta::sys {

class StopSignals {
 public:
  // StopSignals starts listening: from now on a stop request no longer ends the process
  // by itself. onStop runs for each request on a thread of its own, one at a time, with
  // the number of requests so far (1 for the first). On Windows, closing the console
  // window, logging off or shutting down keep the process alive only for as long as the
  // system allows (a few seconds for a closed window) after onStop was called.
  explicit StopSignals(std::function<void(int requests)> onStop);
  // ~StopSignals stops listening; later requests end the process again.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::sys
