#pragma once
// FieldType<F> is all that records know about one type of data member: its Go-style
// name for decoding errors, how it decodes from a JSON node into the member, how it is
// described for "%+v"/"%v", and what templates see of it. There is one entry per member
// type: std::int64_t (a whole number that fits 64 bits, no fraction or exponent), double
// (any number), bool, std::string and CompactString, std::optional<F>, std::vector<F>
// and records (record.h); a member of any other type does not compile. A new member
// type is one more entry.
//
// Decoding: a JSON key fills the field whose key equals it, else the first whose key
// equals it ignoring ASCII case; other keys are ignored. Null leaves a member as it is,
// except that it empties an optional or a list. A value of the wrong kind anywhere fails
// the whole decoding, naming the type that the value itself should have had (an
// element's rather than the list's, an optional's value type rather than the optional's):
//   json: cannot unmarshal string into field Job.id of type int64

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/errors/error.h"
#include "internal/json/json_node.h"
#include "internal/record/compact_string.h"
#include "internal/record/list_progress.h"
#include "internal/record/record.h"
#include "internal/value/function_ref.h"
#include "internal/value/value.h"

namespace orvanta::record {

// Where names the member being decoded: the record that holds it and its JSON key, both
// empty for the document's root.
struct Where {
  std::string_view record;
  std::string_view key;
  // progress, when set, hears how the lists of the records it follows fill.
  ListProgress* progress = nullptr;
};

// Mismatch fails with the message for a JSON value n of the wrong kind for where, which
// should have been of type typeName.
Status Mismatch(const json::Node& n, Where where, std::string_view typeName);

// DescriptionBuffer is what descriptions are written into: its appends are inlined, and the
// description of a large answer is millions of short pieces.
using DescriptionBuffer = fmt::memory_buffer;

// append writes text to the end of out.
inline void append(DescriptionBuffer& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + text.size());
  std::memcpy(out.data() + at, text.data(), text.size());
}

template <class F>
struct FieldType;

// ValueType is the type of the member that value refers to.
template <class V>
using ValueType = std::remove_cvref_t<V>;

template <>
struct FieldType<std::int64_t> {
  static std::string Name() { return "int64"; }
  static Status Decode(const json::Node& n, std::int64_t& out, Where where) {
    switch (n.kind()) {
      case json::Node::Kind::Null: return {};
      case json::Node::Kind::Int64: out = n.int64(); return {};
      default: return Mismatch(n, where, Name());
    }
  }
  static void Describe(DescriptionBuffer& out, const std::int64_t& v, bool) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
  }
  static Value ToValue(std::shared_ptr<const std::int64_t> v) { return Value(*v); }
};

template <>
struct FieldType<double> {
  static std::string Name() { return "float64"; }
  static Status Decode(const json::Node& n, double& out, Where where) {
    switch (n.kind()) {
      case json::Node::Kind::Null: return {};
      case json::Node::Kind::Int64:
      case json::Node::Kind::Uint64:
      case json::Node::Kind::Double: out = n.number(); return {};
      default: return Mismatch(n, where, Name());
    }
  }
  static void Describe(DescriptionBuffer& out, const double& v, bool) { append(out, FormatNumber(v)); }
  static Value ToValue(std::shared_ptr<const double> v) { return Value(*v); }
};

template <>
struct FieldType<bool> {
  static std::string Name() { return "bool"; }
  static Status Decode(const json::Node& n, bool& out, Where where) {
    switch (n.kind()) {
      case json::Node::Kind::Null: return {};
      case json::Node::Kind::Flag: out = n.flag(); return {};
      default: return Mismatch(n, where, Name());
    }
  }
  static void Describe(DescriptionBuffer& out, const bool& v, bool) { append(out, v ? "true" : "false"); }
  static Value ToValue(std::shared_ptr<const bool> v) { return Value(*v); }
};

// TextFieldType is the entry of a string type S: std::string, and CompactString, which
// decodes, is described and is seen by templates the same way.
template <class S>
struct TextFieldType {
  static std::string Name() { return "string"; }
  static Status Decode(const json::Node& n, S& out, Where where) {
    switch (n.kind()) {
      case json::Node::Kind::Null: return {};
      case json::Node::Kind::Text: out.assign(n.text()); return {};
      default: return Mismatch(n, where, Name());
    }
  }
  static void Describe(DescriptionBuffer& out, const S& v, bool) { append(out, std::string_view(v)); }
  static Value ToValue(std::shared_ptr<const S> v) { return Value(std::string_view(*v)); }
};

template <>
struct FieldType<std::string> : TextFieldType<std::string> {};
template <>
struct FieldType<CompactString> : TextFieldType<CompactString> {};

// An optional is absent after a null and described as <nil>; templates see null.
template <class F>
struct FieldType<std::optional<F>> {
  static std::string Name() { return "*" + FieldType<F>::Name(); }
  static Status Decode(const json::Node& n, std::optional<F>& out, Where where) {
    if (n.kind() == json::Node::Kind::Null) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return FieldType<F>::Decode(n, *out, where);
  }
  static void Describe(DescriptionBuffer& out, const std::optional<F>& v, bool withNames) {
    if (v) {
      FieldType<F>::Describe(out, *v, withNames);
    } else {
      append(out, "<nil>");
    }
  }
  static Value ToValue(std::shared_ptr<const std::optional<F>> v) {
    if (!*v) return Value();
    return FieldType<F>::ToValue(std::shared_ptr<const F>(v, &**v));
  }
};

// A list is emptied by a null and described as "[a b]"; templates see a list whose
// elements share ownership of it.
template <class E>
struct FieldType<std::vector<E>> {
  static std::string Name() { return "[]" + FieldType<E>::Name(); }
  static Status Decode(const json::Node& n, std::vector<E>& out, Where where) {
    const json::Node::Kind kind = n.kind();
    if (kind != json::Node::Kind::Null && kind != json::Node::Kind::Array) return Mismatch(n, where, Name());
    ListProgress* progress = where.progress && where.progress->template Follows<E>() ? where.progress : nullptr;
    if (progress) progress->Starting();
    out.clear();
    if (kind == json::Node::Kind::Null) return {};
    // Room for the whole list at once, but bounded: a long list of the wrong kind of
    // element fails at its first element and must not take gigabytes first.
    constexpr std::size_t kMaxReservedBytes = std::size_t{64} << 20;
    out.reserve(std::min(n.SizeHint(), kMaxReservedBytes / sizeof(E)));
    Status st = n.ForEachElement([&](const json::Node& element) -> Status {
      // Growing moves the elements, which the reader may be looking at.
      if (progress && out.size() == out.capacity()) progress->Changing();
      Status decoded = FieldType<E>::Decode(element, out.emplace_back(), where);
      if (progress && decoded) progress->Filled(out.data(), out.size());
      return decoded;
    });
    if (progress && st) progress->Filled(out.data(), out.size(), true);
    return st;
  }
  static void Describe(DescriptionBuffer& out, const std::vector<E>& v, bool withNames) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.push_back(' ');
      FieldType<E>::Describe(out, v[i], withNames);
    }
    out.push_back(']');
  }
  static Value ToValue(std::shared_ptr<const std::vector<E>> v) {
    Value::List list;
    list.reserve(v->size());
    for (const E& element : *v) list.push_back(FieldType<E>::ToValue(std::shared_ptr<const E>(v, &element)));
    return Value(std::move(list));
  }
};

// HasTextForm marks records with a text form of their own, which they are described and
// printed as (an address as its line). TextParts(record) gives its pieces in order, so
// that a description appends them without first building the text.
template <class R>
concept HasTextForm = requires(const R& r) {
  { TextParts(r) } -> std::ranges::input_range;
  requires std::convertible_to<std::ranges::range_value_t<decltype(TextParts(r))>, std::string_view>;
};

// Text gives the text form of r in one piece.
template <HasTextForm R>
std::string Text(const R& r) {
  const auto parts = TextParts(r);
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text.append(part);
  return text;
}

// RecordView shows a record to templates by field name. It shares ownership of whatever
// holds the record, so nested records and list elements are not copied.
template <Reflected R>
class RecordView;

// A record decodes from an object member by member and is described as "{a b}", or
// "{Name:a Other:b}" with names; templates see a RecordView.
template <Reflected R>
struct FieldType<R> {
  static std::string Name() { return std::string(R::kName); }
  static Status Decode(const json::Node& n, R& out, Where where) {
    const json::Node::Kind kind = n.kind();
    if (kind == json::Node::Kind::Null) return {};
    if (kind != json::Node::Kind::Object) return Mismatch(n, where, Name());
    return n.ForEachMember([&](std::string_view key, const json::Node& member) -> Status {
      const std::size_t index = KeyIndex<R>(key);
      if (index == kFieldCount<R>) return {};
      return kDecoders[index](member, out, where.progress);
    });
  }
  static void Describe(DescriptionBuffer& out, const R& r, bool withNames) {
    if constexpr (HasTextForm<R>) {
      for (std::string_view part : TextParts(r)) append(out, part);
    } else {
      out.push_back('{');
      bool first = true;
      ForEachField(r, [&](const auto& field, const auto& value) {
        if (!first) out.push_back(' ');
        first = false;
        if (withNames) {
          append(out, field.name);
          out.push_back(':');
        }
        FieldType<ValueType<decltype(value)>>::Describe(out, value, withNames);
      });
      out.push_back('}');
    }
  }
  static Value ToValue(std::shared_ptr<const R> r) {
    return Value(std::shared_ptr<const Record>(std::make_shared<RecordView<R>>(std::move(r))));
  }

 private:
  template <std::size_t I>
  static Status decodeMember(const json::Node& n, R& out, ListProgress* progress) {
    constexpr const auto& field = std::get<I>(R::kFields);
    return FieldType<ValueType<decltype(out.*field.member)>>::Decode(n, out.*field.member,
                                                                     Where{R::kName, field.key, progress});
  }
  // kDecoders holds the decoder of each field's member, in field order.
  static constexpr auto kDecoders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Status (*)(const json::Node&, R&, ListProgress*), sizeof...(I)>{&decodeMember<I>...};
  }
  (std::make_index_sequence<kFieldCount<R>>{});
};

template <Reflected R>
class RecordView final : public Record {
 public:
  explicit RecordView(std::shared_ptr<const R> self) : self_(std::move(self)) {}

  std::optional<Value> Field(std::string_view name) const override {
    std::optional<Value> out;
    VisitField(*self_, NameIndex<R>(name), [&](const auto&, const auto& value) {
      using F = ValueType<decltype(value)>;
      out = FieldType<F>::ToValue(std::shared_ptr<const F>(self_, &value));
    });
    return out;
  }

  std::optional<std::string> Text() const override {
    if constexpr (HasTextForm<R>) {
      return record::Text(*self_);
    } else {
      return std::nullopt;
    }
  }

  std::string Describe(bool withNames) const override {
    DescriptionBuffer out;
    FieldType<R>::Describe(out, *self_, withNames);
    return fmt::to_string(out);
  }

 private:
  std::shared_ptr<const R> self_;
};

namespace detail {
template <Reflected R, class Text>
Result<R> decodeDocument(Text text) {
  R out{};
  Status st =
      json::VisitDocument(text, [&](const json::Node& root) { return FieldType<R>::Decode(root, out, Where{}); });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}
}  // namespace detail

// DecodeJSON reads text, which must hold exactly one JSON value, into a record of type
// R; the JSON null gives a record with every member empty. The error is the decoder's
// message.
template <Reflected R>
Result<R> DecodeJSON(std::string_view text) {
  return detail::decodeDocument<R>(text);
}

// DecodeJSON of a PaddedText is the same, reading the text where it lies when it is padded.
template <Reflected R>
Result<R> DecodeJSON(json::PaddedText text) {
  return detail::decodeDocument<R>(text);
}

// DecodeJSONInto decodes a PaddedText into out as DecodeJSON does, and tells progress how
// the lists it follows fill. out belongs to the caller, so that it outlives the reader of
// those lists whether the decoding succeeds or not; on failure it holds what was decoded.
// textRead, once the text is parsed and before the records are built, tells the caller
// that the text is read no more: a large answer can go before its records take memory.
template <Reflected R>
Status DecodeJSONInto(json::PaddedText text, R& out, ListProgress* progress, FunctionRef<void()> textRead) {
  return json::VisitDocument(text, [&](const json::Node& root) {
    textRead();
    return FieldType<R>::Decode(root, out, Where{{}, {}, progress});
  });
}

// AppendDescription writes value to the end of out as "%v" prints it, or as "%+v" with
// withNames.
template <class F>
void AppendDescription(DescriptionBuffer& out, const F& value, bool withNames) {
  FieldType<F>::Describe(out, value, withNames);
}

// Describe gives value as AppendDescription writes it.
template <class F>
std::string Describe(const F& value, bool withNames) {
  DescriptionBuffer out;
  FieldType<F>::Describe(out, value, withNames);
  return fmt::to_string(out);
}

// ToValue gives value as templates see it; what value points into stays alive as long
// as the result does.
template <class F>
Value ToValue(std::shared_ptr<const F> value) {
  return FieldType<F>::ToValue(std::move(value));
}

}  // namespace orvanta::record
