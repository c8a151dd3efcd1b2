#pragma once
// Helpers shared by the page handlers.

#include <memory>
#include <string_view>

#include "internal/errors/error.h"
#include "internal/http/response_writer.h"
#include "internal/tmpl/template.h"
#include "internal/value/value.h"

namespace orvanta::api {
class Session;
}

namespace orvanta::handlers::web {

// render executes the template called name with data and writes what it produced to w.
// On an error, whatever was rendered before it has been written, and the error is given.
Status render(http::ResponseWriter& w, const tmpl::Set& set, std::string_view name, const Value& data);

// renderPage renders as render does and, when that fails, logs "Template execution error:"
// with the error and sends the plain error answer 500.
void renderPage(http::ResponseWriter& w, const tmpl::Set& set, std::string_view name, const Value& data);

// emptyRecord is a record with no fields: the data of pages that read none.
Value emptyRecord();

// sessionValue shows a Session to templates as a record. Only LastAccessed is exposed: the
// cookie text is the user's platform credential and must never reach a page.
Value sessionValue(std::shared_ptr<api::Session> session);

}  // namespace orvanta::handlers::web
