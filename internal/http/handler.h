#pragma once
// Handler answers one request. Routers, middleware and page handlers are all Handlers;
// a middleware is a function from the next Handler to a new one.

#include <functional>

#include "internal/http/request.h"
#include "internal/http/response_writer.h"

namespace orvanta::http {

using Handler = std::function<void(ResponseWriter&, const Request&)>;
using Middleware = std::function<Handler(Handler)>;

}  // namespace orvanta::http
