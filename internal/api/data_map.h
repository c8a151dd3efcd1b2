#pragma once
// Decoding platform answers that travel as loose data maps.

#include <string>
#include <string_view>

#include "internal/errors/error.h"
#include "internal/value/value.h"

namespace orvanta::api {

// decodeDataMap parses body as one JSON object (a data map) or the JSON null (an empty
// data map). The error is the decoder's message, without a prefix.
Result<Value> decodeDataMap(std::string_view body);

// mismatchMessage gives the decoder message for a JSON value of the wrong kind, such as
// "json: cannot unmarshal array into value of type data map".
std::string mismatchMessage(const Value& found, std::string_view target);

}  // namespace orvanta::api
