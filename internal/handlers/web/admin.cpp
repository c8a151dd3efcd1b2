#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

void AdminHandler(http::ResponseWriter& w, const http::Request& r) {
  renderEmbeddedSection(w, r, "Admin Dashboard", "admin.html");
}

}  // namespace orvanta::handlers::web
