#pragma once
// SecurityHeaders puts the console's browser protections on every answer: no content-type
// guessing, no framing, no referrer beyond the console itself, and a content security
// policy under which the pages run only the console's own scripts and the htmx release
// they name.

#include <array>
#include <string_view>
#include <utility>

#include "internal/http/handler.h"

namespace orvanta::middleware {

// kContentSecurityPolicy fits the pages: htmx 1.9.6 from its CDN (which the pages also
// check against its integrity hash), the console's own stylesheet and scripts, requests to
// the console alone. htmx inserts one fixed <style> for its request indicators; the hash
// admits exactly that block and no other inline style.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; "
    "script-src 'self' https://unpkg.com/htmx.org@1.9.6/dist/htmx.min.js; "
    "style-src 'self' 'sha256-d7rFBVhb3n/Drrf+EpNWYdITkos3kQRFpB0oSOycXg4='; "
    "img-src 'self'; "
    "connect-src 'self'; "
    "form-action 'self'; "
    "base-uri 'none'; "
    "frame-ancestors 'none'";

// kSecurityHeaders lists the fields SecurityHeaders sets, name and value.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSecurityHeaders{{
    {"Content-Security-Policy", kContentSecurityPolicy},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "same-origin"},
}};

// SecurityHeaders gives a handler that sets every field of kSecurityHeaders and then runs
// next. The fields are set before next writes anything, so they reach every answer, plain
// errors and redirects included.
http::Handler SecurityHeaders(http::Handler next);

}  // namespace orvanta::middleware
