#pragma once
// Generic walks over records that list their fields with Fields (see json_record.h):
// the "%+v"/"%v" description and a Value view that templates can look into by field
// name. Both are driven by the one field list of each record type.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/json/json_record.h"
#include "internal/value/value.h"

namespace orvanta::api {

// HasTextForm marks records with a String overload (an Address prints as its line).
template <class T>
concept HasTextForm = requires(const T& t) {
  { String(t) } -> std::convertible_to<std::string>;
};

template <class F>
void AppendField(std::string& out, const F& f, bool withNames);

// AppendRecord writes a record as "{a b}", or "{Name:a Other:b}" with withNames, to the
// end of out; a record with a text form is written as that text. Writing into one
// buffer keeps a list of ten thousand records from being copied once per nesting level.
template <json::FieldRecord T>
void AppendRecord(std::string& out, const T& self, bool withNames) {
  if constexpr (HasTextForm<T>) {
    out += String(self);
  } else {
    out += '{';
    bool first = true;
    T::Fields(
        [&](std::string_view name, std::string_view, const auto& field) {
          if (!first) out += ' ';
          first = false;
          if (withNames) {
            out += name;
            out += ':';
          }
          AppendField(out, field, withNames);
        },
        self);
    out += '}';
  }
}

template <class F>
void AppendField(std::string& out, const F& f, bool withNames) {
  if constexpr (std::is_same_v<F, std::int64_t>) {
    out += std::to_string(f);
  } else if constexpr (std::is_same_v<F, double>) {
    out += FormatNumber(f);
  } else if constexpr (std::is_same_v<F, bool>) {
    out += f ? "true" : "false";
  } else if constexpr (std::is_same_v<F, std::string>) {
    out += f;
  } else if constexpr (json::detail::IsOptional<F>::value) {
    if (f) {
      AppendField(out, *f, withNames);
    } else {
      out += "<nil>";
    }
  } else if constexpr (json::detail::IsVector<F>::value) {
    out += '[';
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (i) out += ' ';
      AppendField(out, f[i], withNames);
    }
    out += ']';
  } else {
    AppendRecord(out, f, withNames);
  }
}

// DescribeRecord gives a record written as AppendRecord writes it.
template <json::FieldRecord T>
std::string DescribeRecord(const T& self, bool withNames) {
  std::string out;
  AppendRecord(out, self, withNames);
  return out;
}

// DescribeField gives a field written as AppendField writes it.
template <class F>
std::string DescribeField(const F& f, bool withNames) {
  std::string out;
  AppendField(out, f, withNames);
  return out;
}

template <class F>
Value FieldValue(std::shared_ptr<const F> f);

// RecordView exposes one record to templates by field name. It shares ownership of
// whatever holds the record, so nested records and list elements are not copied.
template <json::FieldRecord T>
class RecordView final : public Record {
 public:
  explicit RecordView(std::shared_ptr<const T> self) : self_(std::move(self)) {}

  std::optional<Value> Field(std::string_view name) const override {
    std::optional<Value> out;
    T::Fields(
        [&](std::string_view fieldName, std::string_view, const auto& field) {
          if (out || fieldName != name) return;
          using F = std::remove_cvref_t<decltype(field)>;
          out = FieldValue(std::shared_ptr<const F>(self_, &field));
        },
        *self_);
    return out;
  }

  std::optional<std::string> Text() const override {
    if constexpr (HasTextForm<T>) {
      return String(*self_);
    } else {
      return std::nullopt;
    }
  }

  std::string Describe(bool withNames) const override { return DescribeRecord(*self_, withNames); }

 private:
  std::shared_ptr<const T> self_;
};

// FieldValue turns one field into a Value: integers, numbers, flags and texts as such,
// an absent optional as null, lists as lists and records as RecordViews.
template <class F>
Value FieldValue(std::shared_ptr<const F> f) {
  if constexpr (std::is_same_v<F, std::int64_t> || std::is_same_v<F, double> || std::is_same_v<F, bool> ||
                std::is_same_v<F, std::string>) {
    return Value(*f);
  } else if constexpr (json::detail::IsOptional<F>::value) {
    if (!*f) return Value();
    return FieldValue(std::shared_ptr<const typename F::value_type>(f, &**f));
  } else if constexpr (json::detail::IsVector<F>::value) {
    Value::List list;
    list.reserve(f->size());
    for (const auto& element : *f) {
      using E = std::remove_cvref_t<decltype(element)>;
      list.push_back(FieldValue(std::shared_ptr<const E>(f, &element)));
    }
    return Value(std::move(list));
  } else {
    return Value(std::shared_ptr<const Record>(std::make_shared<RecordView<F>>(std::move(f))));
  }
}

}  // namespace orvanta::api
