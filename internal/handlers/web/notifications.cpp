/*
 * Serves the notifications page, with its template files read again for each request.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler NotificationsHandler() { return workingDirectorySectionHandler("notifications", "Notifications"); }

}  // namespace orvanta::handlers::web
