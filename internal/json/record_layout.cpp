#include "internal/json/record_layout.h"

#include <utility>

namespace orvanta::json {

RecordLayout::RecordLayout(std::vector<Field> fields) : fields_(std::move(fields)) {
  for (auto& guess : lastFound_) guess.store(-1, std::memory_order_relaxed);
}

const RecordLayout::Field* RecordLayout::search(std::string_view key, std::size_t ordinal) const {
  const Field* found = nullptr;
  for (const Field& f : fields_) {
    if (SameKey(f.key, key)) {
      found = &f;
      break;
    }
  }
  if (!found) {
    for (const Field& f : fields_) {
      if (EqualFoldASCII(f.key, key)) {
        found = &f;
        break;
      }
    }
  }
  if (ordinal < kRememberedMembers) {
    const auto index = found ? static_cast<std::int16_t>(found - fields_.data()) : std::int16_t{-1};
    lastFound_[ordinal].store(index, std::memory_order_relaxed);
  }
  return found;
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

}  // namespace orvanta::json
