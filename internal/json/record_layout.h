#pragma once
// RecordLayout is how the fields of one record type look to the JSON reader: each
// field's key, where it lies inside a record, and whether it is of a plain type (a text,
// a number, a flag, or an optional of one) that the reader stores straight from the
// document. Plain members are by far the most frequent in a large answer, and storing
// them where they are read saves a chain of calls per member.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::json {

namespace detail {
template <class Word>
Word loadWord(const char* at) {
  Word w;
  std::memcpy(&w, at, sizeof w);
  return w;
}
}  // namespace detail

// SameKey compares two keys, lengths first. Every member of an answer compares its key
// at least once, and keys are short: they are compared in at most a few loads of whole
// words (the last one overlapping), which took fewer instructions than a call to memcmp.
inline bool SameKey(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (detail::loadWord<std::uint64_t>(x + i) != detail::loadWord<std::uint64_t>(y + i)) return false;
    }
    return detail::loadWord<std::uint64_t>(x + n - 8) == detail::loadWord<std::uint64_t>(y + n - 8);
  }
  if (n >= 4) {
    return detail::loadWord<std::uint32_t>(x) == detail::loadWord<std::uint32_t>(y) &&
           detail::loadWord<std::uint32_t>(x + n - 4) == detail::loadWord<std::uint32_t>(y + n - 4);
  }
  if (n == 0) return true;
  return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
}

class RecordLayout {
 public:
  // Plain names the field types the reader stores itself.
  enum class Plain : std::uint8_t {
    No,             // stored by the record's own decoder
    Text,           // std::string
    OptionalText,   // std::optional<std::string>
    Int64,          // std::int64_t
    OptionalInt64,  // std::optional<std::int64_t>
    Double,         // double
    Flag,           // bool
  };

  struct Field {
    std::string_view key;
    std::size_t offset;
    Plain plain;
  };

  explicit RecordLayout(std::vector<Field> fields);
  RecordLayout(const RecordLayout&) = delete;
  RecordLayout& operator=(const RecordLayout&) = delete;

  // Find gives the field whose key equals key, else the first whose key equals it
  // ignoring ASCII case, or nullptr. ordinal is the member's position in its object:
  // objects of one type usually list their members in the same order, so the field
  // found at that position last time is tried first.
  const Field* Find(std::string_view key, std::size_t ordinal) const {
    if (ordinal < kRememberedMembers) {
      const std::int16_t guess = lastFound_[ordinal].load(std::memory_order_relaxed);
      if (guess >= 0) {
        const Field& field = fields_[static_cast<std::size_t>(guess)];
        if (SameKey(field.key, key)) return &field;
      }
    }
    return search(key, ordinal);
  }

  std::span<const Field> Fields() const { return fields_; }

 private:
  // search finds key among all the fields, and remembers what it found for ordinal.
  const Field* search(std::string_view key, std::size_t ordinal) const;

  // kRememberedMembers bounds the member positions remembered per type.
  static constexpr std::size_t kRememberedMembers = 256;

  std::vector<Field> fields_;
  // The field found at each member position last time, or -1. Shared by every thread
  // that reads records of this type; a stale guess only costs the full search, since a
  // guess is always checked against the key.
  mutable std::array<std::atomic<std::int16_t>, kRememberedMembers> lastFound_;
};

// AssignText copies text into out's own room, which takes fewer instructions than
// assigning; every job holds dozens of texts. The copy and the new length are the
// text's own, not the room's size handed to the callback: GCC 12's library hands over
// the grown capacity when the string had to grow (30 for a 16-byte text in a fresh
// string), which copied bytes from past the text's end into it.
inline void AssignText(std::string& out, std::string_view text) {
  out.resize_and_overwrite(text.size(), [text](char* to, std::size_t) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    return text.size();
  });
}

}  // namespace orvanta::json
