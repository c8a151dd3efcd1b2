/*
 * Builds the error for a JSON value of the wrong kind from the kind found, the member it was meant
 * for and the type expected there.
 */
#include "internal/record/field_types.h"

namespace orvanta::record {
namespace {

// kindName names a JSON value's kind as decoding errors do; numbers with their value.
std::string kindName(const json::Node& n) {
  switch (n.kind()) {
    case json::Node::Kind::Null: return "null";
    case json::Node::Kind::Flag: return "bool";
    // Int64 and Uint64 print from their integer values, so large ones lose no digits as they could
    // through a double.
    case json::Node::Kind::Int64: return "number " + std::to_string(n.int64());
    case json::Node::Kind::Uint64: return "number " + std::to_string(n.uint64());
    case json::Node::Kind::Double: return "number " + FormatNumber(n.number());
    case json::Node::Kind::Text: return "string";
    case json::Node::Kind::Array: return "array";
    case json::Node::Kind::Object: return "object";
  }
  return "value";
}

}  // namespace

Status Mismatch(const json::Node& n, Where where, std::string_view typeName) {
  // An empty record name means the document's root, as in "number 5 into value of type Job".
  const std::string target =
      where.record.empty() ? "value" : "field " + std::string(where.record) + "." + std::string(where.key);
  return Fail("json: cannot unmarshal " + kindName(n) + " into " + target + " of type " + std::string(typeName));
}

}  // namespace orvanta::record
