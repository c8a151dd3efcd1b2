/*
 * Fills, replaces and moves strings that sit either in the object's own bytes or in a heap block
 * it owns, as the last byte tells. Assigning text copies it into a temporary and moves that in, so
 * a failed allocation leaves the old value untouched.
 */
#include "internal/record/compact_string.h"

#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace orvanta::record {

void CompactString::init(std::string_view text) {
  if (text.size() <= kInside) {
    std::memcpy(bytes_, text.data(), text.size());
    setInside(text.size());
    return;
  }
  // The heap form stores the length in 32 bits.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("CompactString too long");
  char* block = new char[text.size()];
  std::memcpy(block, text.data(), text.size());
  const auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes_, &block, sizeof block);
  std::memcpy(bytes_ + sizeof block, &size, sizeof size);
  bytes_[kTag] = kOnHeap;
}

void CompactString::assign(std::string_view text) {
  // Built aside first: text may lie in this string's own bytes.
  CompactString next(text);
  *this = std::move(next);
}

CompactString& CompactString::operator=(CompactString&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    // Without this, both objects would delete the same block.
    other.setInside(0);
  }
  return *this;
}

std::ostream& operator<<(std::ostream& out, const CompactString& s) { return out << s.view(); }

}  // namespace orvanta::record
