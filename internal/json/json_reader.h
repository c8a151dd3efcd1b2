#pragma once
// Reading JSON into loose values: objects become data maps, arrays lists, every number a
// double, strings text, true/false flags and null the null value.

#include <string_view>

#include "internal/errors/error.h"
#include "internal/value/value.h"

namespace orvanta::json {

// Parse reads text that must hold exactly one JSON value with only white space around it.
// The error is the decoder's message.
Result<Value> Parse(std::string_view text);

}  // namespace orvanta::json
