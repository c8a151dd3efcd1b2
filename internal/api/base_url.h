#pragma once
// The platform's base address. Platform URLs are the base followed directly by an
// endpoint that begins with a slash ("https://api.orvanta.com/api" + "/auth").

#include <string>
#include <string_view>

#include "internal/errors/error.h"

namespace orvanta::api {

// apiBaseURL is the platform's own address, used unless start-up configures another.
inline constexpr std::string_view apiBaseURL = "https://api.orvanta.com/api";

// kBaseURLVariable names the environment variable that may replace apiBaseURL, for
// running against a test or staging platform.
inline constexpr std::string_view kBaseURLVariable = "ORVANTA_API_BASE_URL";

// ResolveAPIBaseURL gives the base address to use for the variable's value: apiBaseURL
// when it is unset (nullptr) or empty, otherwise the value with trailing slashes removed,
// once it is an absolute URL without user information, query or fragment, using https
// for any host or http for a loopback host only (127.0.0.0/8, [::1], localhost). The error
// says why the value was refused.
Result<std::string> ResolveAPIBaseURL(const char* envValue);

}  // namespace orvanta::api
