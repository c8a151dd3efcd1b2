/*
 * Serves the quotes page from template files read anew on each request.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler QuotesHandler() { return workingDirectorySectionHandler("quotes", "Quotes"); }

}  // namespace orvanta::handlers::web
