#pragma once
// Record reflection: a record type lists its data members once, each with its Go-style
// name and its JSON key, through typed member pointers:
//
//   struct Tag {
//     std::int64_t ID = 0;
//     std::string Name;
//
//     static constexpr std::string_view kName = "Tag";
//     static constexpr auto kFields = record::Fields(record::Field{"ID", "id", &Tag::ID},
//                                                    record::Field{"Name", "name", &Tag::Name});
//   };
//
// That one list drives decoding from JSON, the "%+v"/"%v" description and template
// access; field_types.h says what each type of member does in each.

#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "internal/text/ascii.h"

namespace orvanta::record {

// Field describes one data member of the record R.
template <class R, class F>
struct Field {
  // name is the member's Go-style name, as descriptions and templates call it.
  std::string_view name;
  // key is the member's key in the platform's JSON.
  std::string_view key;
  F R::*member;
};

template <class R, class F>
Field(std::string_view, std::string_view, F R::*) -> Field<R, F>;

// Fields bundles the fields of a record, in the order descriptions list them.
template <class... Fs>
constexpr std::tuple<Fs...> Fields(Fs... fields) {
  return {fields...};
}

// Reflected marks a record type: a Go-style name of its own and a list of fields.
template <class T>
concept Reflected = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
  typename std::tuple_size<std::remove_cv_t<decltype(T::kFields)>>::type;
};

// kFieldCount is the number of fields of R.
template <Reflected R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cv_t<decltype(R::kFields)>>;

// kKeys and kNames give the JSON keys and the Go-style names of R's fields, in order.
template <Reflected R>
inline constexpr std::array<std::string_view, kFieldCount<R>> kKeys = std::apply(
    [](const auto&... field) { return std::array<std::string_view, kFieldCount<R>>{field.key...}; }, R::kFields);
template <Reflected R>
inline constexpr std::array<std::string_view, kFieldCount<R>> kNames = std::apply(
    [](const auto&... field) { return std::array<std::string_view, kFieldCount<R>>{field.name...}; }, R::kFields);

// KeyIndex gives the index of the field of R whose JSON key is key, else of the first
// whose key equals it ignoring ASCII case, else kFieldCount<R>.
template <Reflected R>
std::size_t KeyIndex(std::string_view key) {
  const auto& keys = kKeys<R>;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (ascii::EqualFold(keys[i], key)) return i;
  }
  return keys.size();
}

// NameIndex gives the index of the field of R named name, else kFieldCount<R>.
template <Reflected R>
std::size_t NameIndex(std::string_view name) {
  const auto& names = kNames<R>;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

// ForEachField calls visit(field, member) for each field of self in order; self may be
// const, and member is then too.
template <class Self, class Visit>
requires Reflected<std::remove_const_t<Self>>
void ForEachField(Self& self, Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field, self.*field.member), ...); },
             std::remove_const_t<Self>::kFields);
}

// VisitField calls visit(field, member) for the field of self at index and tells
// whether there is one.
template <class Self, class Visit>
requires Reflected<std::remove_const_t<Self>>
bool VisitField(Self& self, std::size_t index, Visit&& visit) {
  using R = std::remove_const_t<Self>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((index == I && (visit(std::get<I>(R::kFields), self.*std::get<I>(R::kFields).member), true)) || ...);
  }
  (std::make_index_sequence<kFieldCount<R>>{});
}

}  // namespace orvanta::record
