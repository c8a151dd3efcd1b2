/*
 * Turns the start-up dependencies into page handlers, places them at their paths and wraps the
 * finished table for the server. The calls build on each other: ConsolePages makes the handlers,
 * RegisterRoutes puts them on a router, and ConsoleHandler wraps that router. No state is kept
 * here between the calls.
 */
#include "apps/web/routes.h"

#include <string>

#include <fmt/format.h>

#include "internal/handlers/web/dashboard.h"
#include "internal/handlers/web/invoices.h"
#include "internal/handlers/web/jobs.h"
#include "internal/handlers/web/login.h"
#include "internal/handlers/web/sections.h"
#include "internal/middleware/auth_middleware.h"
#include "internal/middleware/security_headers.h"

namespace orvanta::app {

using http::Match;
namespace web = orvanta::handlers::web;

Pages ConsolePages(const Dependencies& deps) {
  const tmpl::Set& templates = deps.templates;
  // Designated initializers must follow the order in which Pages declares its members, so a change
  // of order there has to be made here too.
  return {
      .staticFiles = http::FileServer(deps.staticFiles),
      .login = web::LoginHandler(deps.sessions, templates, deps.platform),
      .logout = web::LogoutHandler(deps.sessions),
      .gate = middleware::AuthMiddleware(deps.sessions, deps.platform),
      .dashboard = web::DashboardHandler(templates),
      .jobs = web::JobsHandler(deps.sessions, templates),
      .invoices = web::InvoicesHandler(deps.sessions, templates),
      .invoiceStatus = web::UpdateInvoiceStatusHandler(deps.sessions, templates),
      .admin = web::AdminHandler(templates),
      .assets = web::AssetsHandler(templates),
      .companies = web::CompaniesHandler(templates),
      .contacts = web::ContactsHandler(),
      .contracts = web::ContractsHandler(),
      .generic = web::GenericHandler(),
      .locations = web::LocationsHandler(),
      .notifications = web::NotificationsHandler(),
      .quotes = web::QuotesHandler(),
      .services = web::ServicesHandler(),
      .tags = web::TagsHandler(),
      .users = web::UsersHandler(),
  };
}

void RegisterRoutes(http::Router& router, const Pages& pages) {
  // The prefix stands here twice, once to match and once to strip; both must stay the same.
  router.Handle("/static/", Match::Prefix, {}, http::StripPrefix("/static/", pages.staticFiles));
  router.Handle("/login", Match::Exact, {"GET", "POST"}, pages.login);
  router.Handle("/logout", Match::Exact, {"GET", "POST"}, pages.logout);

  // What is added to app passes the gate. A page registered on router instead would be served
  // without a session check.
  http::Router& app = router.Group("/", pages.gate);
  app.Handle("/", Match::Exact, {"GET"}, pages.dashboard);
  app.Handle("/jobs", Match::Exact, {"GET", "POST"}, pages.jobs);
  app.Handle("/invoices", Match::Exact, {"GET", "POST"}, pages.invoices);
  for (const web::StatusButton& b : web::statusButtons) {
    // The doubled braces come out of fmt as single ones: a Status of "paid" gives
    // "/paid-invoice/{id}", with {id} left for the router. One handler serves all these paths.
    app.Handle(fmt::format("/{}-invoice/{{id}}", b.Status), Match::Exact, {"PUT"}, pages.invoiceStatus);
  }
  app.Handle("/admin", Match::Exact, {"GET"}, pages.admin);
  app.Handle("/assets", Match::Exact, {"GET"}, pages.assets);
  app.Handle("/companies", Match::Exact, {"GET"}, pages.companies);
  app.Handle("/contacts", Match::Exact, {"GET"}, pages.contacts);
  app.Handle("/contracts", Match::Exact, {"GET"}, pages.contracts);
  app.Handle("/generic", Match::Exact, {"GET"}, pages.generic);
  app.Handle("/locations", Match::Exact, {"GET"}, pages.locations);
  app.Handle("/notifications", Match::Exact, {"GET"}, pages.notifications);
  app.Handle("/quotes", Match::Exact, {"GET"}, pages.quotes);
  app.Handle("/services", Match::Exact, {"GET"}, pages.services);
  app.Handle("/tags", Match::Exact, {"GET"}, pages.tags);
  app.Handle("/users", Match::Exact, {"GET"}, pages.users);
}

// The wrapper sits outside the router, so requests that match no route pass through it too.
http::Handler ConsoleHandler(const http::Router& router) { return middleware::SecurityHeaders(router.AsHandler()); }

}  // namespace orvanta::app
