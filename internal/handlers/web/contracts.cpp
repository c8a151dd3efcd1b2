#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

void ContractsHandler(http::ResponseWriter& w, const http::Request& r) {
  renderWorkingDirectorySection(w, r, "templates/partials/contracts.html", "Contracts");
}

}  // namespace orvanta::handlers::web
