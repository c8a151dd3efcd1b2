#include "internal/sys/stop_signals.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include <mutex>
#else
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <thread>
#endif

namespace orvanta::sys {

#if defined(_WIN32)

struct StopSignals::Impl {
  std::function<void(int)> onStop;
  int requests = 0;  // guarded by listeningMu

  // The system calls a console's control handler on a thread it starts for each event,
  // with no context of the program's own: the one listening StopSignals is found here.
  static inline std::mutex listeningMu;
  static inline Impl* listening = nullptr;  // guarded by listeningMu

  static BOOL WINAPI onControl(DWORD event) {
    {
      std::lock_guard lock(listeningMu);
      if (listening == nullptr) return FALSE;
      listening->onStop(++listening->requests);
    }
    // For a closed window, a log-off or a shutdown the system ends the process as soon
    // as this returns; waiting here gives the orderly stop the time the system allows,
    // and the process ends when the program is done.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
    return TRUE;
  }
};

StopSignals::StopSignals(std::function<void(int)> onStop) : impl_(std::make_unique<Impl>()) {
  impl_->onStop = std::move(onStop);
  std::lock_guard lock(Impl::listeningMu);
  Impl::listening = impl_.get();
  SetConsoleCtrlHandler(&Impl::onControl, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(&Impl::onControl, FALSE);
  std::lock_guard lock(Impl::listeningMu);
  Impl::listening = nullptr;
}

#else

// The signals are taken by a signal set on an event loop of its own, which runs onStop
// on its thread.
struct StopSignals::Impl {
  std::function<void(int)> onStop;
  boost::asio::io_context loop;
  boost::asio::signal_set signals{loop, SIGTERM, SIGINT};
  int requests = 0;  // used by the loop's thread only
  std::thread thread;

  void wait() {
    signals.async_wait([this](const boost::system::error_code& ec, int) {
      if (ec) return;
      onStop(++requests);
      wait();
    });
  }
};

StopSignals::StopSignals(std::function<void(int)> onStop) : impl_(std::make_unique<Impl>()) {
  impl_->onStop = std::move(onStop);
  impl_->wait();
  impl_->thread = std::thread([this] { impl_->loop.run(); });
}

StopSignals::~StopSignals() {
  impl_->loop.stop();
  impl_->thread.join();
}

#endif

}  // namespace orvanta::sys
