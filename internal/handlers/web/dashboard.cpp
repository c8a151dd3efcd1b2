#include "internal/handlers/web/dashboard.h"

#include "internal/handlers/web/render.h"
#include "internal/http/response.h"
#include "internal/log/logger.h"
#include "web_templates.h"

namespace orvanta::handlers::web {

void DashboardHandler(http::ResponseWriter& w, const http::Request& r) {
  Status st = render(w, orvanta::web::WebTemplates(), r.IsHtmx() ? "content" : "layout.html", emptyRecord());
  if (!st) {
    log::Printf("Template execution error: {}", st.error().message);
    http::Error(w, "Internal Server Error", 500);
  }
}

}  // namespace orvanta::handlers::web
