/*
 * Serves the locations page, its template files read from disk on each request.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler LocationsHandler() { return workingDirectorySectionHandler("locations", "Locations"); }

}  // namespace orvanta::handlers::web
