/*
 * Serves the admin section, passing admin.html as the template for both htmx requests and whole
 * pages.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler AdminHandler(const tmpl::Set& templates) {
  return embeddedSectionHandler(
      templates, {.title = "Admin Dashboard", .htmxTemplate = "admin.html", .pageTemplate = "admin.html"});
}

}  // namespace orvanta::handlers::web
