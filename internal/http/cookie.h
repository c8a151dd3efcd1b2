#pragma once
// Cookie reading and writing: Cookie request headers, Set-Cookie answer lines, and the
// serialised form of a cookie as a Set-Cookie value.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/header_map.h"
#include "internal/http/request.h"
#include "internal/http/response_writer.h"

namespace orvanta::http {

enum class SameSite { Unset, Lax, Strict, None };

struct Cookie {
  std::string name{};
  std::string value{};
  std::string path{};
  std::string domain{};
  // expires is set only when a received Expires could be read.
  std::optional<std::chrono::sys_seconds> expires{};
  // maxAge: 0 means no Max-Age attribute, below 0 means "delete now" (Max-Age=0),
  // above 0 is the number of seconds.
  long long maxAge = 0;
  bool httpOnly = false;
  bool secure = false;
  SameSite sameSite = SameSite::Unset;
};

// SerializeCookie writes the cookie as a Set-Cookie value: name=value (value with invalid
// bytes dropped, quoted when it holds a blank or a comma), then "; Path=", "; Domain="
// (valid domain or IPv4 only, leading dot dropped), "; Expires=" (year 1601 or later),
// "; Max-Age=", "; HttpOnly", "; Secure", "; SameSite=" in that order. Gives empty text
// when the name is not a valid token.
std::string SerializeCookie(const Cookie& c);

// ReadSetCookies reads every well-formed cookie of the answer's Set-Cookie lines, in order.
std::vector<Cookie> ReadSetCookies(const HeaderMap& headers);

// ReadCookie gives the value of the first cookie named name in the request's Cookie
// headers, enclosing quotes removed; cookies whose value holds invalid bytes are passed over.
std::optional<std::string> ReadCookie(const Request& r, std::string_view name);

// SetCookie adds a Set-Cookie header with the serialised cookie.
void SetCookie(ResponseWriter& w, const Cookie& c);

// ValidCookieValueByte reports whether b may stand in a cookie value.
bool ValidCookieValueByte(unsigned char b);

}  // namespace orvanta::http
