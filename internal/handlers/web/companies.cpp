#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

// A plain request renders the set's root template, which has no body of its own.
http::Handler CompaniesHandler(const tmpl::Set& templates) {
  return embeddedSectionHandler(
      templates,
      {.title = "Companies", .htmxTemplate = "companies.html", .pageTemplate = "", .view = "company_content"});
}

}  // namespace orvanta::handlers::web
