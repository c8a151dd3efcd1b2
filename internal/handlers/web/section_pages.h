#pragma once
// The two ways a section page is rendered, shared by the section handlers.

#include <string_view>

#include "internal/http/handler.h"

namespace orvanta::handlers::web {

// renderEmbeddedSection renders templateName of the embedded set with "Title", the
// caller's "Session" and, when given, "View". The empty templateName is the set's root.
void renderEmbeddedSection(http::ResponseWriter& w, const http::Request& r, std::string_view title,
                           std::string_view templateName, std::string_view view = {});

// renderWorkingDirectorySection reads templates/layout.html and partialPath from the
// working directory into a new template set and renders its block "content" (htmx) or
// the layout page, with "Title".
void renderWorkingDirectorySection(http::ResponseWriter& w, const http::Request& r, std::string_view partialPath,
                                   std::string_view title);

}  // namespace orvanta::handlers::web
