/*
 * Words the error for a JSON value whose kind does not fit the type being decoded.
 */
#include "internal/json/json_record.h"

#include "internal/value/value.h"

namespace orvanta::json::detail {
namespace {

// A number is shown with its value, since the value itself may be the reason it does not fit, as
// with a fraction meant for an int64.
std::string kindName(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Flag: return "bool";
    case Node::Kind::Int64: return "number " + std::to_string(n.int64());
    case Node::Kind::Uint64: return "number " + std::to_string(n.uint64());
    case Node::Kind::Double: return "number " + FormatNumber(n.number());
    case Node::Kind::Text: return "string";
    case Node::Kind::Array: return "array";
    case Node::Kind::Object: return "object";
  }
  return "value";
}

}  // namespace

Error MismatchError(const Node& n, Where where, const std::string& typeName) {
  // An empty record means the document's root: an array there gives "json: cannot unmarshal array
  // into value of type Tag".
  std::string target = where.record.empty()
                           ? "value"
                           : "field " + std::string(where.record) + "." + std::string(where.key);
  return Error("json: cannot unmarshal " + kindName(n) + " into " + target + " of type " + typeName);
}

}  // namespace orvanta::json::detail
