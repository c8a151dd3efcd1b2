/*
 * Wraps a handler so that the fixed security fields are in the response headers before the wrapped
 * handler writes anything.
 */
#include "internal/middleware/security_headers.h"

#include <string>

namespace orvanta::middleware {

http::Handler SecurityHeaders(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, const http::Request& r) {
    http::HeaderMap& h = w.Header();
    for (const auto& [name, value] : kSecurityHeaders) h.Set(name, std::string(value));
    next(w, r);
  };
}

}  // namespace orvanta::middleware
