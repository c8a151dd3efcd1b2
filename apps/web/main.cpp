// The console's entry: loads the templates, builds the route table and serves :8080.

#include <cstdlib>
#include <string>

#include "internal/api/api.h"
#include "internal/api/base_url.h"
#include "internal/handlers/web/dashboard.h"
#include "internal/handlers/web/invoices.h"
#include "internal/handlers/web/jobs.h"
#include "internal/handlers/web/login.h"
#include "internal/handlers/web/sections.h"
#include "internal/http/router.h"
#include "internal/http/server.h"
#include "internal/httpclient/client.h"
#include "internal/log/logger.h"
#include "internal/middleware/auth_middleware.h"
#include "web_templates.h"

namespace {

using namespace orvanta;
using http::Match;
namespace web = orvanta::handlers::web;

// registerRoutes builds the whole route table. Routes are tried in this order; the first
// whose path and method both match takes the request.
void registerRoutes(http::Router& router, const fs::FS& staticFS) {
  router.Handle("/static/", Match::Prefix, {}, http::StripPrefix("/static/", http::FileServer(staticFS)));
  router.Handle("/login", Match::Exact, {"GET", "POST"}, web::LoginHandler);
  router.Handle("/logout", Match::Exact, {"GET", "POST"}, web::LogoutHandler);

  http::Router& app = router.Group("/", middleware::AuthMiddleware);
  app.Handle("/", Match::Exact, {"GET"}, web::DashboardHandler);
  app.Handle("/jobs", Match::Exact, {"GET", "POST"}, web::JobsHandler);
  app.Handle("/invoices", Match::Exact, {"GET", "POST"}, web::InvoicesHandler);
  for (const web::StatusButton& b : web::statusButtons) {
    app.Handle("/" + std::string(b.Status) + "-invoice/{id}", Match::Exact, {"PUT"}, web::UpdateInvoiceStatusHandler);
  }
  app.Handle("/admin", Match::Exact, {"GET"}, web::AdminHandler);
  app.Handle("/assets", Match::Exact, {"GET"}, web::AssetsHandler);
  app.Handle("/companies", Match::Exact, {"GET"}, web::CompaniesHandler);
  app.Handle("/contacts", Match::Exact, {"GET"}, web::ContactsHandler);
  app.Handle("/contracts", Match::Exact, {"GET"}, web::ContractsHandler);
  app.Handle("/generic", Match::Exact, {"GET"}, web::GenericHandler);
  app.Handle("/locations", Match::Exact, {"GET"}, web::LocationsHandler);
  app.Handle("/notifications", Match::Exact, {"GET"}, web::NotificationsHandler);
  app.Handle("/quotes", Match::Exact, {"GET"}, web::QuotesHandler);
  app.Handle("/services", Match::Exact, {"GET"}, web::ServicesHandler);
  app.Handle("/tags", Match::Exact, {"GET"}, web::TagsHandler);
  app.Handle("/users", Match::Exact, {"GET"}, web::UsersHandler);
}

}  // namespace

int main() {
  // libcurl must be initialised before any thread starts.
  httpclient::CurlGlobal curl;

  Result<std::string> baseURL = api::ResolveAPIBaseURL(std::getenv("ORVANTA_API_BASE_URL"));
  if (!baseURL) log::Fatal(baseURL.error().message);
  api::ConfigureAPIBaseURL(*baseURL);

  if (Status st = orvanta::web::InitializeWebTemplates(); !st) {
    log::Fatal("Failed to initialize web templates: " + st.error().message);
  }
  http::Router router;
  Result<fs::FS> staticFS = orvanta::web::GetStaticFS();
  if (!staticFS) log::Fatal("Failed to get static filesystem: " + staticFS.error().message);
  registerRoutes(router, *staticFS);
  middleware::SessionStore();

  log::Line("Server starting on :8080");
  http::Server server([&router](http::ResponseWriter& w, const http::Request& r) { router.ServeHTTP(w, r); });
  if (Status st = server.Listen(":8080"); !st) log::Fatal(st.error().message);
  Status served = server.Serve();
  log::Fatal(served ? "server stopped" : served.error().message);
}
