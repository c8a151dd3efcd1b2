#include "apps/web/routes.h"

#include <string>

#include "internal/handlers/web/dashboard.h"
#include "internal/handlers/web/invoices.h"
#include "internal/handlers/web/jobs.h"
#include "internal/handlers/web/login.h"
#include "internal/handlers/web/sections.h"
#include "internal/middleware/auth_middleware.h"

namespace orvanta::app {

using http::Match;
namespace web = orvanta::handlers::web;

void RegisterRoutes(http::Router& router, const fs::FS& staticFS) {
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


}  // namespace orvanta::app
