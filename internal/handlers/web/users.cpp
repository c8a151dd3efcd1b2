#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

void UsersHandler(http::ResponseWriter& w, const http::Request& r) {
  renderWorkingDirectorySection(w, r, "templates/partials/users.html", "Users");
}

}  // namespace orvanta::handlers::web
