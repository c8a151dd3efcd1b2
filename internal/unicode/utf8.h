#pragma once
// Reading UTF-8 one code point at a time, strictly: only well-formed sequences count.
// Overlong forms, surrogates and code points above U+10FFFF are invalid bytes, as the
// standard says, so that no reader takes "\xC0\xA0" for a blank.

#include <cstddef>
#include <string_view>

namespace orvanta::unicode {

// DecodeRune gives the length of the well-formed UTF-8 sequence at s[i] and sets code to
// its code point, or gives 0 when the bytes there are not one (code is then undefined).
// i must be inside s.
inline std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& code) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

}  // namespace orvanta::unicode
