#pragma once
// HTTP dates in the RFC 1123 form ("Mon, 02 Jan 2006 15:04:05 GMT"), always in GMT.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::http {

// FormatHTTPDate writes t as "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHTTPDate(std::chrono::sys_seconds t);

// ParseHTTPDate reads "Mon, 02 Jan 2006 15:04:05 GMT", also with hyphens between day,
// month and year ("Mon, 02-Jan-2006 15:04:05 GMT"); "UTC" is taken for "GMT". Gives
// nothing for any other form or an impossible date.
std::optional<std::chrono::sys_seconds> ParseHTTPDate(std::string_view text);

}  // namespace orvanta::http
