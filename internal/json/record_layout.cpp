/*
 * Does the full key lookup behind Find, and keeps the per-position guesses that let later lookups
 * skip it.
 */
#include "internal/json/record_layout.h"

#include <utility>

#include "internal/text/ascii.h"

namespace orvanta::json {

RecordLayout::RecordLayout(std::vector<Field> fields) : fields_(std::move(fields)) {
  // Zero would be a real index, and Find would then read a field even from an empty list.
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
  // Folded matching waits for a second pass, so an exact key later in the list wins over an
  // earlier one that differs in case.
  if (!found) {
    for (const Field& f : fields_) {
      if (ascii::EqualFold(f.key, key)) {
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

}  // namespace orvanta::json
