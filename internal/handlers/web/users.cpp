/*
 * Names the partial "users" and its title; the shared helper builds the handler.
 */
#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

http::Handler UsersHandler() { return workingDirectorySectionHandler("users", "Users"); }

}  // namespace orvanta::handlers::web
