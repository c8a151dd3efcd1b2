#pragma once
// ASCII case and digits, for protocol texts (header names, cookie attributes, JSON keys,
// URLs): only the letters A-Z and a-z have a case here, every other byte is left alone,
// whatever the locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta::ascii {

// ToLower gives c lower-cased when it is an ASCII capital, else c.
constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ToUpper gives c upper-cased when it is an ASCII small letter, else c.
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ToLower gives s with its ASCII capitals lower-cased.
inline std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLower(c);
  return out;
}

// EqualFold reports whether a and b are the same text ignoring the case of ASCII letters.
constexpr bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

// LowerFirst gives text with its first letter lower-cased: other libraries' messages
// ("Connection refused") as our error texts write them ("connection refused").
inline std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = ToLower(text[0]);
  return text;
}

// HexValue gives the value of a hexadecimal digit of either case, or -1.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace orvanta::ascii
