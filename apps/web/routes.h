#pragma once
// The console's route table, and the pages it is built from.

#include <memory>

#include "internal/api/platform_client.h"
#include "internal/api/session_store.h"
#include "internal/fs/fs.h"
#include "internal/http/router.h"
#include "internal/tmpl/template.h"

namespace orvanta::app {

// Dependencies are everything the console's pages use besides the request. Start-up makes
// them once, before the first request; the pages refer to the store and the template set,
// which must outlive them, and share the rest.
struct Dependencies {
  // sessions holds the signed-in browsers: the process-wide SessionStore in the program.
  api::SessionStore& sessions;
  // templates is the set every embedded page is rendered from: WebTemplates in the program.
  const tmpl::Set& templates;
  // staticFiles is the tree served under /static/.
  fs::FS staticFiles;
  // platform is what new sessions send through: the platform's base address and the
  // connection pool that all of them share.
  std::shared_ptr<const api::PlatformClient> platform;
};

// Pages holds the handler behind each route and the gate in front of the protected ones.
// ConsolePages makes the console's own; a test may put recorders in their place.
struct Pages {
  // staticFiles answers the paths below /static/, with that prefix removed.
  http::Handler staticFiles;
  http::Handler login;
  http::Handler logout;
  http::Middleware gate;
  http::Handler dashboard;
  http::Handler jobs;
  http::Handler invoices;
  http::Handler invoiceStatus;
  http::Handler admin;
  http::Handler assets;
  http::Handler companies;
  http::Handler contacts;
  http::Handler contracts;
  http::Handler generic;
  http::Handler locations;
  http::Handler notifications;
  http::Handler quotes;
  http::Handler services;
  http::Handler tags;
  http::Handler users;
};

// ConsolePages makes the console's handlers and its authentication gate from deps.
Pages ConsolePages(const Dependencies& deps);

// RegisterRoutes builds the whole route table on router. Routes are tried in this order;
// the first whose path and method both match takes the request. Static files, sign-in and
// sign-out need no session; every other route passes the gate.
void RegisterRoutes(http::Router& router, const Pages& pages);

// ConsoleHandler gives what the server runs for every request: router, with the security
// headers set on each answer first. router must outlive the handler.
http::Handler ConsoleHandler(const http::Router& router);

}  // namespace orvanta::app
