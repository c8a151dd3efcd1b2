// The console's entry: loads the templates, makes what the pages depend on, builds the
// route table from it and serves :8080 until it is stopped.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "apps/web/routes.h"
#include "internal/api/base_url.h"
#include "internal/api/platform_client.h"
#include "internal/http/router.h"
#include "internal/http/server.h"
#include "internal/log/logger.h"
#include "internal/middleware/auth_middleware.h"
#include "internal/sys/memory.h"
#include "internal/sys/open_files.h"
#include "internal/sys/stop_signals.h"
#include "web_templates.h"

using namespace orvanta;

namespace {

// kStopWait bounds an orderly stop; the packaged unit waits a little longer
// (TimeoutStopSec) before it kills the console.
constexpr std::chrono::seconds kStopWait{25};

// ProcessEnd writes the process's last line and ends it, once, whichever way of ending
// comes first: the server done, the wait over, or a second stop request.
class ProcessEnd {
 public:
  [[noreturn]] void With(const std::string& line, int status) {
    if (ended_.test_and_set()) {
      // Another way of ending got here first and is ending the process.
      while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    log::Line(line);
    // Threads that requests started (a session check still waiting on the platform, say)
    // may outlive the server; ending here leaves what main holds in place for them.
    std::_Exit(status);
  }

 private:
  std::atomic_flag ended_;
};

std::string requests(std::size_t n) { return fmt::format("{} {}", n, n == 1 ? "request" : "requests"); }

// cutOffLine says what a stop that did not wait for everything left behind: each
// connection still open has a request in flight.
std::string cutOffLine(const http::Server::StopProgress& progress, const std::string& when) {
  return fmt::format("Server stopped: {} finished, {} cut off {}", requests(progress.finished), progress.open, when);
}

}  // namespace

int main() {
  // Every browser connection and platform call holds descriptors; the hard limit, not a
  // service's usual soft 1,024, is what bounds them. The console serves on without it.
  if (Result<sys::OpenFileLimit> raised = sys::RaiseOpenFileLimit(); !raised) {
    log::Line("Could not raise the open-file limit: " + raised.error().message);
  }
  sys::KeepBuffersWarm();
  Result<std::string> baseURL = api::ResolveAPIBaseURL(std::getenv("ORVANTA_API_BASE_URL"));
  if (!baseURL) log::Fatal(baseURL.error().message);

  if (Status st = orvanta::web::InitializeWebTemplates(); !st) {
    log::Fatal("Failed to initialize web templates: " + st.error().message);
  }
  Result<fs::FS> staticFS = orvanta::web::GetStaticFS();
  if (!staticFS) log::Fatal("Failed to get static filesystem: " + staticFS.error().message);

  // main never returns (a fatal line ends the process), so what it holds here lives as
  // long as any request thread.
  const app::Dependencies deps{
      .sessions = middleware::SessionStore(),
      .templates = orvanta::web::WebTemplates(),
      .staticFiles = std::move(*staticFS),
      .platform = api::NewPlatformClient(std::move(*baseURL)),
  };
  http::Router router;
  app::RegisterRoutes(router, app::ConsolePages(deps));

  log::Line("Server starting on :8080");
  http::Server server(app::ConsoleHandler(router));
  if (Status st = server.Listen(":8080"); !st) log::Fatal(st.error().message);

  // A stop request (SIGTERM, SIGINT; on Windows also Ctrl-Break and closing the console)
  // drains the server: what is in flight is answered, then the process ends. A second
  // request, or kStopWait passing, ends it at once.
  ProcessEnd end;
  sys::StopSignals stopSignals([&server, &end](int requests) {
    if (requests > 1) end.With(cutOffLine(server.Progress(), "at a second stop request"), 1);
    server.Drain();
    std::thread([&server, &end] {
      std::this_thread::sleep_for(kStopWait);
      end.With(cutOffLine(server.Progress(), fmt::format("after {} s", kStopWait.count())), 1);
    }).detach();
  });
  Status served = server.Serve();
  if (!served) log::Fatal(served.error().message);
  end.With("Server stopped: " + requests(server.Progress().finished) + " finished", 0);
}
