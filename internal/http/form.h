#pragma once
// Form values of a request: the body's fields (urlencoded or multipart, for POST, PUT
// and PATCH) come before the URL query's, so a body value wins over a query value.

#include <string>
#include <string_view>

#include "internal/http/request.h"
#include "internal/http/url.h"

namespace orvanta::http {

// ParseForm gives the body's fields followed by the query's, per key.
Values ParseForm(const Request& r);

// FormValue gives the first value of key from ParseForm, or empty text.
std::string FormValue(const Request& r, std::string_view key);

}  // namespace orvanta::http
