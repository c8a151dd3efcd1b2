#pragma once
// Typed decoding of JSON objects into plain record structs. A record type describes its
// fields once, and that one list drives decoding here as well as any other walk over
// the fields (descriptions, template access):
//
//   struct Tag {
//     std::int64_t ID = 0;
//     std::string Name;
//     static constexpr std::string_view kName = "Tag";
//     template <class V, class Self>
//     static void Fields(V&& v, Self& self) {
//       v("ID", "id", self.ID);
//       v("Name", "name", self.Name);
//     }
//   };
//
// Fields names the record's own data members, each once, in the same order on every
// call. Field types: std::int64_t (a whole number that fits 64 bits, no fraction or exponent),
// double (any number), bool, std::string, std::optional<F>, std::vector<F> and nested
// records. A JSON key fills the field whose key equals it, else one whose key equals it
// ignoring ASCII case; other keys are ignored. Null leaves a field as it is, except that
// it empties an optional or a list. A value of the wrong kind anywhere fails the whole
// decoding with a message such as
//   json: cannot unmarshal string into field Job.id of type int64

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/errors/error.h"
#include "internal/json/json_node.h"
#include "internal/json/list_progress.h"
#include "internal/json/record_layout.h"

namespace orvanta::json {

namespace detail {
// FieldProbe stands in for a field visitor when checking whether a type is a record.
struct FieldProbe {
  template <class F>
  void operator()(std::string_view, std::string_view, F&) const {}
};
}  // namespace detail

template <class T>
concept FieldRecord = requires(T& t) {
  { T::kName } -> std::convertible_to<std::string_view>;
  T::Fields(detail::FieldProbe{}, t);
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// TypeName gives the Go-style name of a type for error messages. A mismatch is reported
// against the type the value should have had: an element's type rather than the
// list's, an optional's value type rather than the optional's.
template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return "int64";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (IsOptional<T>::value) {
    return "*" + TypeName<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else {
    static_assert(FieldRecord<T>, "unsupported field type");
    return std::string(T::kName);
  }
}

// Where names the field being decoded: the record that holds it and its key. Both are
// empty for the document's root.
struct Where {
  std::string_view record;
  std::string_view key;
  // progress, when set, hears of the lists of records that it follows.
  ListProgress* progress = nullptr;
};

// MismatchError builds the message for a JSON value of the wrong kind.
Error MismatchError(const Node& n, Where where, const std::string& typeName);

template <class T>
Status Decode(const Node& n, T& out, Where where);

// plainOf gives how the reader may store a field of type F itself.
template <class F>
constexpr RecordLayout::Plain plainOf() {
  using Plain = RecordLayout::Plain;
  if constexpr (std::is_same_v<F, std::string>) return Plain::Text;
  if constexpr (std::is_same_v<F, std::optional<std::string>>) return Plain::OptionalText;
  if constexpr (std::is_same_v<F, std::int64_t>) return Plain::Int64;
  if constexpr (std::is_same_v<F, std::optional<std::int64_t>>) return Plain::OptionalInt64;
  if constexpr (std::is_same_v<F, double>) return Plain::Double;
  if constexpr (std::is_same_v<F, bool>) return Plain::Flag;
  return Plain::No;
}

// FieldTable is how the decoder reaches the fields of T: their layout for the reader,
// and for each field, in field order, the decoder for its type. It is gathered once per
// type from T::Fields on a default-made T, so that a member of a large answer costs a
// key lookup and, unless the reader stores it itself, one call instead of a walk over
// every field of its record.
template <FieldRecord T>
class FieldTable {
 public:
  static const FieldTable& Get() {
    static const FieldTable table;
    return table;
  }

  const RecordLayout& Layout() const { return layout_; }

  // Decode decodes n into the field of self that field (one of Layout's) describes.
  Status Decode(const RecordLayout::Field& field, const Node& n, T& self, ListProgress* progress) const {
    const auto index = static_cast<std::size_t>(&field - layout_.Fields().data());
    void* at = reinterpret_cast<char*>(std::addressof(self)) + field.offset;
    return decoders_[index](n, at, Where{T::kName, field.key, progress});
  }

 private:
  using Decoder = Status (*)(const Node& n, void* field, Where where);

  template <class F>
  static Status decodeInto(const Node& n, void* field, Where where) {
    return detail::Decode(n, *static_cast<F*>(field), where);
  }

  FieldTable() : layout_(gather(decoders_)) {}

  static std::vector<RecordLayout::Field> gather(std::vector<Decoder>& decoders) {
    std::vector<RecordLayout::Field> fields;
    T probe{};
    const char* base = reinterpret_cast<const char*>(std::addressof(probe));
    T::Fields(
        [&](std::string_view, std::string_view key, auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          const char* at = reinterpret_cast<const char*>(std::addressof(field));
          // Every field must be a member of the record itself, found at the same place
          // in every T; anything else is a fault in the record's field list.
          if (at < base || at + sizeof(F) > base + sizeof(T)) std::abort();
          fields.push_back(RecordLayout::Field{key, static_cast<std::size_t>(at - base), plainOf<F>()});
          decoders.push_back(&decodeInto<F>);
        },
        probe);
    return fields;
  }

  // Declared first: gathering the layout fills it.
  std::vector<Decoder> decoders_;
  RecordLayout layout_;
};

// followed gives the progress that follows list, when where carries one for its elements.
template <class E>
ListProgress* followed(const std::vector<E>&, Where where) {
  if (where.progress && where.progress->Follows<E>()) return where.progress;
  return nullptr;
}

template <FieldRecord T>
Status DecodeRecord(const Node& n, T& self, Where where) {
  if (n.kind() != Node::Kind::Object) return std::unexpected(MismatchError(n, where, TypeName<T>()));
  const FieldTable<T>& table = FieldTable<T>::Get();
  return n.StoreMembers(table.Layout(), std::addressof(self), [&](const RecordLayout::Field& field, const Node& member) {
    return table.Decode(field, member, self, where.progress);
  });
}

template <class T>
Status Decode(const Node& n, T& out, Where where) {
  const Node::Kind kind = n.kind();
  if constexpr (IsOptional<T>::value) {
    if (kind == Node::Kind::Null) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return Decode(n, *out, where);
  } else {
    if (kind == Node::Kind::Null) {
      if constexpr (IsVector<T>::value) {
        if (ListProgress* progress = followed(out, where)) progress->Starting();
        out.clear();
      }
      return {};
    }
    auto mismatch = [&]() -> Status { return std::unexpected(MismatchError(n, where, TypeName<T>())); };
    if constexpr (std::is_same_v<T, std::int64_t>) {
      if (kind != Node::Kind::Int64) return mismatch();
      out = n.int64();
    } else if constexpr (std::is_same_v<T, double>) {
      if (kind != Node::Kind::Int64 && kind != Node::Kind::Uint64 && kind != Node::Kind::Double) return mismatch();
      out = n.number();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (kind != Node::Kind::Flag) return mismatch();
      out = n.flag();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (kind != Node::Kind::Text) return mismatch();
      AssignText(out, n.text());
    } else if constexpr (IsVector<T>::value) {
      if (kind != Node::Kind::Array) return mismatch();
      ListProgress* progress = followed(out, where);
      if (progress) progress->Starting();
      out.clear();
      // Growing element by element would move every record already decoded each time the
      // storage doubles; ten thousand jobs are megabytes per move. The room reserved up
      // front is bounded, so that a long list of the wrong kind of element, which fails
      // at its first element, cannot make it take gigabytes first.
      constexpr std::size_t kMaxReservedBytes = std::size_t{64} << 20;
      out.reserve(std::min(n.SizeHint(), kMaxReservedBytes / sizeof(typename T::value_type)));
      Status st = n.ForEachElement([&](const Node& element) -> Status {
        // Growing moves the elements, which a reader may be looking at.
        if (progress && out.size() == out.capacity()) progress->Changing();
        out.emplace_back();
        Status decoded = Decode(element, out.back(), where);
        if (progress && decoded) progress->Filled(out.data(), out.size());
        return decoded;
      });
      if (progress && st) progress->Filled(out.data(), out.size(), true);
      return st;
    } else {
      return DecodeRecord(n, out, where);
    }
    return {};
  }
}

}  // namespace detail

// DecodeRecord parses text (one JSON value) into a record of type T. The JSON null gives
// a record with every field empty. The error is the decoder's message.
template <FieldRecord T>
Result<T> DecodeRecord(std::string_view text) {
  T out{};
  auto st = VisitDocument(text, [&](const Node& root) { return detail::Decode(root, out, detail::Where{}); });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

// DecodeRecordInto decodes a PaddedText into out as DecodeRecord does, and reports the
// lists that progress follows as they fill. out belongs to the caller, so that it
// outlives the reader of those lists whether the decoding succeeds or not.
template <FieldRecord T>
Status DecodeRecordInto(PaddedText text, T& out, ListProgress* progress) {
  return VisitDocument(text, [&](const Node& root) { return detail::Decode(root, out, detail::Where{{}, {}, progress}); });
}

// DecodeRecord of a PaddedText is the same, parsing the text in place when it is padded.
template <FieldRecord T>
Result<T> DecodeRecord(PaddedText text) {
  T out{};
  auto st = VisitDocument(text, [&](const Node& root) { return detail::Decode(root, out, detail::Where{}); });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace orvanta::json
