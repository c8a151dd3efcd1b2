#include "internal/handlers/web/section_pages.h"
#include "internal/handlers/web/sections.h"

namespace orvanta::handlers::web {

// A plain request renders the set's root template, which has no body of its own.
void CompaniesHandler(http::ResponseWriter& w, const http::Request& r) {
  renderEmbeddedSection(w, r, "Companies", r.IsHtmx() ? "companies.html" : "", "company_content");
}

}  // namespace orvanta::handlers::web
