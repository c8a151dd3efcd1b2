/*
 * Renders the dashboard with an empty record, choosing the template by the kind of request.
 */
#include "internal/handlers/web/dashboard.h"

#include "internal/handlers/web/render.h"

namespace orvanta::handlers::web {

http::Handler DashboardHandler(const tmpl::Set& templates) {
  // The handler holds templates by reference, so the set must outlive it.
  return [&templates](http::ResponseWriter& w, const http::Request& r) {
    renderPage(w, templates, r.IsHtmx() ? "content" : "layout.html", emptyRecord());
  };
}

}  // namespace orvanta::handlers::web
