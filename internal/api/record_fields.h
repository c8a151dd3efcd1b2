#pragma once
// Generic walks over records that list their fields with Fields (see json_record.h):
// the "%+v"/"%v" description and a Value view that templates can look into by field
// name. Both are driven by the one field list of each record type.

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/json/json_record.h"
#include "internal/parallel/side_task.h"
#include "internal/value/value.h"

namespace orvanta::api {

// HasTextForm marks records with a String overload (an Address prints as its line).
template <class T>
concept HasTextForm = requires(const T& t) {
  { String(t) } -> std::convertible_to<std::string>;
};

// HasTextParts marks records whose text form also comes in pieces (TextParts), which a
// writer can append without building the whole text first.
template <class T>
concept HasTextParts = HasTextForm<T> && requires(const T& t) {
  { TextParts(t) };
};

namespace detail {

// TextSink appends to a string through a small buffer of its own: a description of ten
// thousand jobs is millions of short pieces (a blank, a name and a colon, a number), and
// copying each into the buffer is much cheaper than growing the string piece by piece.
class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  ~TextSink() { flush(); }
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void put(char c) {
    if (used_ == kSize) flush();
    buffer_[used_++] = c;
  }
  // Inlined at every call: a description is millions of pieces, and the compiler left a
  // call for each (10% of the instructions of describing ten thousand jobs).
  [[gnu::always_inline]] void put(std::string_view s) {
    const std::size_t room = kSize - used_;
    if (s.size() <= kShort && room >= kShort) {
      copyShort(buffer_ + used_, s.data(), s.size());
      used_ += s.size();
    } else if (s.size() <= room) {
      std::memcpy(buffer_ + used_, s.data(), s.size());
      used_ += s.size();
    } else {
      putLong(s);
    }
  }
  // putNumber writes d as FormatNumber does. The texts of recent numbers are kept, in
  // 64 slots chosen by the number's bits: a list of jobs repeats the same few office
  // coordinates in every job, and finding a number's shortest digits costs hundreds of
  // instructions.
  void putNumber(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    RememberedNumber& slot = numbers_[(bits * 0x9E3779B97F4A7C15u) >> (64 - kNumberSlotBits)];
    if (slot.size == 0 || slot.bits != bits) {
      const std::string text = FormatNumber(d);
      if (text.size() > sizeof slot.text) return put(text);
      slot.bits = bits;
      slot.size = static_cast<std::uint8_t>(text.size());
      std::memcpy(slot.text, text.data(), text.size());
    }
    put(std::string_view(slot.text, slot.size));
  }
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  void putLong(std::string_view s) {
    flush();
    if (s.size() > kSize) {
      out_.append(s);
    } else {
      std::memcpy(buffer_, s.data(), s.size());
      used_ = s.size();
    }
  }

  // copyShort copies n <= kShort bytes in at most two loads and stores of a whole word
  // each (overlapping when n is not a word's size): most pieces are a few bytes, for
  // which a call to memcpy costs more than the copy.
  static void copyShort(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      copyWord<std::uint64_t>(to, from);
      copyWord<std::uint64_t>(to + n - 8, from + n - 8);
    } else if (n >= 4) {
      copyWord<std::uint32_t>(to, from);
      copyWord<std::uint32_t>(to + n - 4, from + n - 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  template <class Word>
  static void copyWord(char* to, const char* from) {
    Word w;
    std::memcpy(&w, from, sizeof w);
    std::memcpy(to, &w, sizeof w);
  }

  static constexpr std::size_t kSize = 4096;
  static constexpr std::size_t kShort = 16;
  static constexpr unsigned kNumberSlotBits = 6;
  // A number's text; size 0 marks a slot not used yet (no number prints as nothing).
  struct RememberedNumber {
    std::uint64_t bits = 0;
    std::uint8_t size = 0;
    char text[31];
  };
  std::string& out_;
  std::size_t used_ = 0;
  char buffer_[kSize];
  RememberedNumber numbers_[std::size_t{1} << kNumberSlotBits];
};

template <class F>
void putField(TextSink& out, const F& f, bool withNames);

// putElements writes the elements first up to last (excluded) of a list, a blank between
// two.
template <class V>
void putElements(TextSink& out, const V& list, std::size_t first, std::size_t last, bool withNames) {
  for (std::size_t i = first; i < last; ++i) {
    if (i != first) out.put(' ');
    putField(out, list[i], withNames);
  }
}

// kSplitRecords is the length from which a list of records is written in two halves at
// once: ten thousand jobs take tens of milliseconds to describe.
inline constexpr std::size_t kSplitRecords = 1024;

// putInHalves writes the elements of a long list, the second half on a thread of its own
// into a text of its own that follows the first.
template <class V>
void putInHalves(TextSink& out, const V& list, bool withNames) {
  const std::size_t half = list.size() / 2;
  parallel::SideTask<std::string> secondHalf([&] {
    std::string text;
    {
      TextSink sink(text);
      putElements(sink, list, half, list.size(), withNames);
    }
    return text;
  });
  putElements(out, list, 0, half, withNames);
  out.put(' ');
  out.put(secondHalf.Get());
}

// fieldLabels gives, for each field of T in order, what goes before its value: "{" for
// the first and a blank for the others, followed with names by the field's name and a
// colon ("{ID:", " Name:"). Built once per type, so each label is one piece.
template <json::FieldRecord T>
const std::vector<std::string>& fieldLabels(bool withNames) {
  static const std::array<std::vector<std::string>, 2> labels = [] {
    std::array<std::vector<std::string>, 2> out;
    T probe{};
    T::Fields(
        [&](std::string_view name, std::string_view, const auto&) {
          const std::string start = out[0].empty() ? "{" : " ";
          out[0].push_back(start);
          out[1].push_back(start + std::string(name) + ":");
        },
        probe);
    return out;
  }();
  return labels[withNames ? 1 : 0];
}

template <json::FieldRecord T>
void putRecord(TextSink& out, const T& self, bool withNames) {
  if constexpr (HasTextParts<T>) {
    for (std::string_view part : TextParts(self)) out.put(part);
  } else if constexpr (HasTextForm<T>) {
    out.put(String(self));
  } else {
    const std::vector<std::string>& labels = fieldLabels<T>(withNames);
    if (labels.empty()) out.put('{');
    std::size_t i = 0;
    T::Fields(
        [&](std::string_view, std::string_view, const auto& field) {
          out.put(labels[i++]);
          putField(out, field, withNames);
        },
        self);
    out.put('}');
  }
}

template <class F>
void putField(TextSink& out, const F& f, bool withNames) {
  if constexpr (std::is_same_v<F, std::int64_t>) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, f).ptr;
    out.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  } else if constexpr (std::is_same_v<F, double>) {
    out.putNumber(f);
  } else if constexpr (std::is_same_v<F, bool>) {
    out.put(f ? std::string_view("true") : std::string_view("false"));
  } else if constexpr (std::is_same_v<F, std::string>) {
    out.put(f);
  } else if constexpr (json::detail::IsOptional<F>::value) {
    if (f) {
      putField(out, *f, withNames);
    } else {
      out.put("<nil>");
    }
  } else if constexpr (json::detail::IsVector<F>::value) {
    out.put('[');
    if constexpr (json::FieldRecord<typename F::value_type>) {
      if (f.size() >= kSplitRecords) {
        putInHalves(out, f, withNames);
        out.put(']');
        return;
      }
    }
    putElements(out, f, 0, f.size(), withNames);
    out.put(']');
  } else {
    putRecord(out, f, withNames);
  }
}

}  // namespace detail

// AppendRecord writes a record as "{a b}", or "{Name:a Other:b}" with withNames, to the
// end of out; a record with a text form is written as that text. Writing into one
// buffer keeps a list of ten thousand records from being copied once per nesting level.
template <json::FieldRecord T>
void AppendRecord(std::string& out, const T& self, bool withNames) {
  detail::TextSink sink(out);
  detail::putRecord(sink, self, withNames);
}

// AppendField writes a field as AppendRecord writes the fields of a record.
template <class F>
void AppendField(std::string& out, const F& f, bool withNames) {
  detail::TextSink sink(out);
  detail::putField(sink, f, withNames);
}

// ListText writes the records of a list one at a time, as AppendField writes them inside
// the list's brackets (a blank between two), for a writer that gets them one by one.
class ListText {
 public:
  ListText(std::string& out, bool withNames) : sink_(out), withNames_(withNames) {}

  template <json::FieldRecord T>
  void Add(const T& record) {
    if (count_++ != 0) sink_.put(' ');
    detail::putRecord(sink_, record, withNames_);
  }

 private:
  detail::TextSink sink_;
  bool withNames_;
  std::size_t count_ = 0;
};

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

namespace detail {

// withField calls use with the first field of self named name (its Go-style name) and
// tells whether there was one.
template <json::FieldRecord T, class Use>
bool withField(const T& self, std::string_view name, Use&& use) {
  bool found = false;
  T::Fields(
      [&](std::string_view fieldName, std::string_view, const auto& field) {
        if (found || !json::SameKey(fieldName, name)) return;
        found = true;
        use(field);
      },
      self);
  return found;
}

template <json::FieldRecord T>
bool printPath(const T& self, std::span<const std::string> path, FunctionRef<void(std::string_view)> sink);

// printFieldPath prints the text at rest inside field (field itself when rest is empty):
// a text, or a record with a text form in pieces. Other kinds are left to the caller.
template <class F>
bool printFieldPath(const F& field, std::span<const std::string> rest, FunctionRef<void(std::string_view)> sink) {
  if constexpr (std::is_same_v<F, std::string>) {
    if (!rest.empty()) return false;
    sink(field);
    return true;
  } else if constexpr (json::FieldRecord<F>) {
    if (!rest.empty()) return printPath(field, rest, sink);
    if constexpr (HasTextParts<F>) {
      for (std::string_view part : TextParts(field)) sink(part);
      return true;
    }
    return false;
  } else {
    return false;
  }
}

// printPath prints the text at path inside self, as Record::PrintField does.
template <json::FieldRecord T>
bool printPath(const T& self, std::span<const std::string> path, FunctionRef<void(std::string_view)> sink) {
  if (path.empty()) return false;
  bool printed = false;
  withField(self, path.front(), [&](const auto& field) { printed = printFieldPath(field, path.subspan(1), sink); });
  return printed;
}

}  // namespace detail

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
    detail::withField(*self_, name, [&](const auto& field) {
      using F = std::remove_cvref_t<decltype(field)>;
      out = FieldValue(std::shared_ptr<const F>(self_, &field));
    });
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

  bool PrintField(std::span<const std::string> path, FunctionRef<void(std::string_view)> sink) const override {
    return detail::printPath(*self_, path, sink);
  }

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
