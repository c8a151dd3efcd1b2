// The console's entry: loads the templates, builds the route table and serves :8080.

#include <cstdlib>
#include <string>

#include "apps/web/routes.h"
#include "internal/api/base_url.h"
#include "internal/http/router.h"
#include "internal/http/server.h"
#include "internal/log/logger.h"
#include "internal/middleware/auth_middleware.h"
#include "internal/sys/memory.h"
#include "web_templates.h"

using namespace orvanta;

int main() {
  sys::KeepBuffersWarm();
  Result<std::string> baseURL = api::ResolveAPIBaseURL(std::getenv("ORVANTA_API_BASE_URL"));
  if (!baseURL) log::Fatal(baseURL.error().message);
  api::ConfigureAPIBaseURL(*baseURL);

  if (Status st = orvanta::web::InitializeWebTemplates(); !st) {
    log::Fatal("Failed to initialize web templates: " + st.error().message);
  }
  http::Router router;
  Result<fs::FS> staticFS = orvanta::web::GetStaticFS();
  if (!staticFS) log::Fatal("Failed to get static filesystem: " + staticFS.error().message);
  app::RegisterRoutes(router, *staticFS);
  middleware::SessionStore();

  log::Line("Server starting on :8080");
  http::Server server([&router](http::ResponseWriter& w, const http::Request& r) { router.ServeHTTP(w, r); });
  if (Status st = server.Listen(":8080"); !st) log::Fatal(st.error().message);
  Status served = server.Serve();
  log::Fatal(served ? "server stopped" : served.error().message);
}
