// The console's entry: loads the templates, makes what the pages depend on, builds the
// route table from it and serves :8080.

#include <cstdlib>
#include <string>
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
#include "web_templates.h"

using namespace orvanta;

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
  Status served = server.Serve();
  log::Fatal(served ? "server stopped" : served.error().message);
}
