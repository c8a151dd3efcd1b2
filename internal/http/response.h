#pragma once
// The answers that handlers send in more than one place.

#include <string_view>

#include "internal/http/request.h"
#include "internal/http/response_writer.h"

namespace orvanta::http {

// StatusText gives the standard reason phrase of a status code ("See Other"), or
// empty text for an unknown code.
std::string_view StatusText(int status);

// Error sends the plain error answer: the status, Content-Type "text/plain; charset=utf-8",
// X-Content-Type-Options "nosniff" and the message followed by a line feed. After the
// status was sent, only the message is appended to the body already begun.
void Error(ResponseWriter& w, std::string_view message, int status);

// Redirect answers with status and a Location header holding location. A GET or HEAD
// request that had no Content-Type set also gets a short HTML body naming the target.
void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status);

// NotFound sends the plain error answer 404 "404 page not found".
void NotFound(ResponseWriter& w);

}  // namespace orvanta::http
