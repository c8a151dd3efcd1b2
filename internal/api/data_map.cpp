/*
 * Decodes an answer body into a map value and words the errors for values of the wrong kind.
 * Parser errors pass through unchanged, so callers add their own context.
 */
#include "internal/api/data_map.h"

#include "internal/json/json_reader.h"

namespace orvanta::api {
namespace {

std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Flag: return "bool";
    // JSON has a single number type, so both kinds read the same in a message.
    case Value::Kind::Integer:
    case Value::Kind::Number: return "number";
    case Value::Kind::Text: return "string";
    case Value::Kind::List: return "array";
    case Value::Kind::Map: return "object";
    case Value::Kind::Record: return "value";
  }
  return "value";
}

}  // namespace

std::string mismatchMessage(const Value& found, std::string_view target) {
  return "json: cannot unmarshal " + std::string(kindName(found)) + " into " + std::string(target);
}

Result<Value> decodeDataMap(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Handled ahead of the map check, so that a null body counts as no data, not as a mismatch.
  if (parsed->IsNull()) return Value(Value::Map{});
  if (!parsed->AsMap()) return Fail(mismatchMessage(*parsed, "value of type data map"));
  return std::move(*parsed);
}

}  // namespace orvanta::api
