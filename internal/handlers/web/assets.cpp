/*
 * Serves the assets section, passing assets.html as the template for both htmx requests and whole
 * pages.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler AssetsHandler(const tmpl::Set& templates) {
  return embeddedSectionHandler(templates,
                                {.title = "Assets", .htmxTemplate = "assets.html", .pageTemplate = "assets.html"});
}

}  // namespace orvanta::handlers::web
