/*
 * Makes the generic tools section's handler by giving the shared builder its name and title.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler GenericHandler() { return workingDirectorySectionHandler("generic", "Generic Tools"); }

}  // namespace orvanta::handlers::web
