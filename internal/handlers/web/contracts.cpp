/*
 * Makes the contracts section's handler by giving the shared section builder its name and title.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler ContractsHandler() { return workingDirectorySectionHandler("contracts", "Contracts"); }

}  // namespace orvanta::handlers::web
