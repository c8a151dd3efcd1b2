#pragma once
// The invoice tool: the search that shows an invoice with its status buttons, and the
// status change that those buttons send.

#include <array>
#include <memory>
#include <string_view>

#include "internal/http/handler.h"
#include "internal/value/value.h"

namespace orvanta::api {
class Session;
class SessionStore;
}  // namespace orvanta::api

namespace orvanta::tmpl {
class Set;
}

namespace orvanta::handlers::web {

// StatusButton is one row of the button table: the status an invoice can be moved to.
struct StatusButton {
  std::string_view Status;
  std::string_view Label;
  std::string_view Class;
  std::string_view ConfirmText;
};

// statusButtons lists every status button in the order they are shown.
extern const std::array<StatusButton, 6> statusButtons;

// validStatuses are the status words a status change accepts.
extern const std::array<std::string_view, 6> validStatuses;

// InvoicesHandler answers GET /invoices with the search fragment and POST with the
// dashboard, both rendered from templates. A search the platform refuses with 401 removes
// the caller's web session from sessions and sends the browser to /login.
http::Handler InvoicesHandler(api::SessionStore& sessions, const tmpl::Set& templates);

// handleInvoiceSearch looks up the "search" term and renders the result fragment.
void handleInvoiceSearch(http::ResponseWriter& w, const http::Request& r, const std::shared_ptr<api::Session>& session,
                         api::SessionStore& sessions, const tmpl::Set& templates);

// getInvoiceStatusButtons gives the buttons an invoice in currentStatus gets, each a map
// with "Action", "Label", "Class" and "ConfirmText". It writes a trace of the rows it
// compares to standard output.
Value::List getInvoiceStatusButtons(std::string_view invoiceID, std::string_view currentStatus);

// UpdateInvoiceStatusHandler answers PUT /{status}-invoice/{id}: it sets the invoice's
// status on the platform and shows the invoice as fetched afterwards, rendered from templates.
// A 401 from the platform to either call removes the caller's web session from sessions and
// sends the browser to /login.
http::Handler UpdateInvoiceStatusHandler(api::SessionStore& sessions, const tmpl::Set& templates);

}  // namespace orvanta::handlers::web
