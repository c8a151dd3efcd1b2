/*
 * Rewrites raw JSON text in single passes, without parsing it. Both functions track only where
 * strings begin and end: ReplaceBrokenCharacters changes what lies inside strings,
 * WidenHugeIntegers what lies outside them. What needs no change is copied through, malformed JSON
 * included, so syntax errors are left for a parser to report.
 */
#include "internal/json/text_repair.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "internal/text/ascii.h"
#include "internal/unicode/utf8.h"

namespace orvanta::json {
namespace {

// hexValue gives the value of the four hexadecimal digits at text[i], or -1.
long hexValue(std::string_view text, std::size_t i) {
  if (i + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const int digit = ascii::HexValue(text[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool isHighSurrogate(long code) { return code >= 0xD800 && code <= 0xDBFF; }
bool isLowSurrogate(long code) { return code >= 0xDC00 && code <= 0xDFFF; }

}  // namespace

std::string ReplaceBrokenCharacters(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  constexpr std::string_view kReplacementEscape = "\\ufffd";
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      out += c;
      ++i;
    } else if (c == '"') {
      inString = false;
      out += c;
      ++i;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
      // Missing or bad digits give -1, which is in neither surrogate range, so such an escape
      // falls to the last branch and is copied as it stands.
      const long code = hexValue(text, i + 2);
      if (isHighSurrogate(code) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
          isLowSurrogate(hexValue(text, i + 8))) {
        out.append(text.substr(i, 12));
        i += 12;
      } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
        out += kReplacementEscape;
        i += 6;
      } else {
        out += c;
        ++i;
      }
    } else if (c == '\\') {
      out.append(text.substr(i, std::min<std::size_t>(2, text.size() - i)));
      i += 2;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      char32_t code = 0;
      const std::size_t n = unicode::DecodeRune(text, i, code);
      if (n == 0) {
        out += kReplacement;
        // Skipping one byte only lets a valid sequence right after the bad byte still be found.
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

// fitsSixtyFourBits reports whether an integer literal fits int64 (negative) or uint64.
bool fitsSixtyFourBits(std::string_view literal) {
  const char* end = literal.data() + literal.size();
  // The unsigned parse accepts no minus sign, so negative literals are checked against int64
  // instead.
  if (!literal.empty() && literal[0] == '-') {
    std::int64_t v = 0;
    auto r = std::from_chars(literal.data(), end, v);
    return r.ec == std::errc{} && r.ptr == end;
  }
  std::uint64_t v = 0;
  auto r = std::from_chars(literal.data(), end, v);
  return r.ec == std::errc{} && r.ptr == end;
}

}  // namespace

std::string WidenHugeIntegers(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      // Takes in the closing quote. An unclosed string, or one ending in a backslash, would put j
      // past the end, hence the min.
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i + (c == '-' ? 1 : 0);
      std::size_t digitsStart = j;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      std::size_t digits = j - digitsStart;
      // A fraction or exponent already makes the number a double, so it needs no widening.
      bool hasMore = j < text.size() && (text[j] == '.' || text[j] == 'e' || text[j] == 'E');
      while (j < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.' || text[j] == '+' || text[j] == '-'))
        ++j;
      out.append(text.substr(i, j - i));
      // Up to 18 digits always fit, so shorter literals skip the check. The length comparison
      // rules out runs with other characters attached, such as 12x. 18446744073709551615 still
      // fits uint64 and stays, while 18446744073709551616 gains ".0" and so reads as a double.
      if (!hasMore && digits >= 19 && j - i == digits + (c == '-' ? 1 : 0) && !fitsSixtyFourBits(text.substr(i, j - i)))
        out += ".0";
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace orvanta::json
