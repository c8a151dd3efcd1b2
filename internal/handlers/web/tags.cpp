/*
 * Names the partial "tags" and its title; the shared helper builds the handler.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler TagsHandler() { return workingDirectorySectionHandler("tags", "Tags"); }

}  // namespace orvanta::handlers::web
