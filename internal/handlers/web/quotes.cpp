#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

void QuotesHandler(http::ResponseWriter& w, const http::Request& r) {
  renderWorkingDirectorySection(w, r, "templates/partials/quotes.html", "Quotes");
}

}  // namespace orvanta::handlers::web
