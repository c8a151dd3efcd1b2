#include "internal/json/json_record.h"

#include "internal/value/value.h"

namespace orvanta::json::detail {
namespace {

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
  std::string target = where.record.empty()
                           ? "value"
                           : "field " + std::string(where.record) + "." + std::string(where.key);
  return Error("json: cannot unmarshal " + kindName(n) + " into " + target + " of type " + typeName);
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace orvanta::json::detail
