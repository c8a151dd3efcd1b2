#pragma once
// The dashboard: the console's start page.

#include "internal/http/handler.h"

namespace orvanta::handlers::web {

// DashboardHandler renders the dashboard block for htmx requests and the whole console
// page around it for any other request.
void DashboardHandler(http::ResponseWriter& w, const http::Request& r);

}  // namespace orvanta::handlers::web
