#pragma once
// The dashboard: the console's start page.

#include "internal/http/handler.h"

namespace orvanta::tmpl {
class Set;
}

namespace orvanta::handlers::web {

// DashboardHandler renders from templates the dashboard block for htmx requests and the
// whole console page around it for any other request.
http::Handler DashboardHandler(const tmpl::Set& templates);

}  // namespace orvanta::handlers::web
