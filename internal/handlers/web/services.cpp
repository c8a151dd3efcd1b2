/*
 * Names the partial "services" and its title; the shared helper builds the handler.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler ServicesHandler() { return workingDirectorySectionHandler("services", "Services"); }

}  // namespace orvanta::handlers::web
