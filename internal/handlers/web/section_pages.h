#pragma once
// The two families of section pages, one helper each, shared by the section handlers.

#include <string>
#include <string_view>

#include "internal/http/handler.h"

namespace orvanta::tmpl {
class Set;
}

namespace orvanta::handlers::web {

// EmbeddedSection describes a section page rendered from the embedded template set.
struct EmbeddedSection {
  std::string_view title;
  // htmxTemplate is rendered for htmx requests, pageTemplate for the others; the empty
  // name is the set's root.
  std::string_view htmxTemplate;
  std::string_view pageTemplate;
  // view, when not empty, is passed as "View".
  std::string_view view = {};
};

// embeddedSectionHandler gives the handler of section: it renders from templates with
// "Title", the caller's "Session" and "View"; a rendering error is logged and answered 500.
http::Handler embeddedSectionHandler(const tmpl::Set& templates, EmbeddedSection section);

// workingDirectorySectionHandler gives the handler of a section read from the working
// directory on every request: templates/layout.html and templates/partials/<name>.html
// make a new template set, whose block "content" (htmx) or layout page is rendered with
// "Title". Missing or broken files are logged and answered 500.
http::Handler workingDirectorySectionHandler(std::string_view name, std::string title);

}  // namespace orvanta::handlers::web
