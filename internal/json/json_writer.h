#pragma once
// Writing JSON request bodies: compact, object keys in byte order, strings escaped with
// "<", ">" and "&" also written as Unicode escapes so the text is safe inside HTML.

#include <string>
#include <string_view>

#include "internal/value/value.h"

namespace orvanta::json {

// Quote writes s as a JSON string literal, quotes included.
std::string Quote(std::string_view s);

// Write writes v compactly. Records are written as null; numbers as "%v" prints them
// with a JSON-valid exponent.
std::string Write(const Value& v);

}  // namespace orvanta::json
