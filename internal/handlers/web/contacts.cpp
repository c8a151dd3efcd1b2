/*
 * Makes the contacts section's handler by giving the shared section builder its name and title.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler ContactsHandler() { return workingDirectorySectionHandler("contacts", "Contacts"); }

}  // namespace orvanta::handlers::web
