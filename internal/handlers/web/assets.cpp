#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

void AssetsHandler(http::ResponseWriter& w, const http::Request& r) {
  renderEmbeddedSection(w, r, "Assets", "assets.html");
}

}  // namespace orvanta::handlers::web
