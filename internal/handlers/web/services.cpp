#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

void ServicesHandler(http::ResponseWriter& w, const http::Request& r) {
  renderWorkingDirectorySection(w, r, "templates/partials/services.html", "Services");
}

}  // namespace orvanta::handlers::web
