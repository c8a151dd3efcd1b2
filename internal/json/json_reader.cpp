/*
 * Builds a loose Value tree from JSON text. Parse has VisitDocument hand over the root node, and
 * toValue works down from it, calling itself for list elements and object members. Nodes live only
 * during that visit, so the finished tree is moved into a variable declared outside it. A failure
 * at any depth is passed up as the visitor's own error, which ends the walk.
 */
#include "internal/json/json_reader.h"

#include "internal/json/json_node.h"

namespace orvanta::json {
namespace {

Result<Value> toValue(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return Value();
    case Node::Kind::Flag: return Value(n.flag());
    case Node::Kind::Int64:
    case Node::Kind::Uint64:
    // All three numeric kinds become doubles, so whole numbers beyond 2^53 can lose their last
    // digits: 9007199254740993 turns into 9007199254740992.
    case Node::Kind::Double: return Value(n.number());
    case Node::Kind::Text: return Value(n.text());
    case Node::Kind::Array: {
      Value::List list;
      auto st = n.ForEachElement([&](const Node& element) -> Status {
        auto v = toValue(element);
        if (!v) return std::unexpected(std::move(v.error()));
        list.push_back(std::move(*v));
        return {};
      });
      if (!st) return std::unexpected(std::move(st.error()));
      return Value(std::move(list));
    }
    case Node::Kind::Object: {
      Value::Map map;
      auto st = n.ForEachMember([&](std::string_view key, const Node& member) -> Status {
        auto v = toValue(member);
        if (!v) return std::unexpected(std::move(v.error()));
        // A key that appears twice keeps its last value.
        map.insert_or_assign(std::string(key), std::move(*v));
        return {};
      });
      if (!st) return std::unexpected(std::move(st.error()));
      return Value(std::move(map));
    }
  }
  return Value();
}

}  // namespace

Result<Value> Parse(std::string_view text) {
  Value out;
  auto st = VisitDocument(text, [&](const Node& root) -> Status {
    auto v = toValue(root);
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace orvanta::json
