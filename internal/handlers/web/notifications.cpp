#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

void NotificationsHandler(http::ResponseWriter& w, const http::Request& r) {
  renderWorkingDirectorySection(w, r, "templates/partials/notifications.html", "Notifications");
}

}  // namespace orvanta::handlers::web
