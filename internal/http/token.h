#pragma once
// Byte classes and case-blind comparisons of HTTP's grammar, shared by the header,
// cookie and form code of this directory.

#include <string>
#include <string_view>

namespace orvanta::http {

// IsTokenByte reports whether b may stand in an HTTP token (a header or cookie name).
bool IsTokenByte(unsigned char b);
// IsToken reports whether s is a non-empty HTTP token.
bool IsToken(std::string_view s);
// EqualFoldAscii compares two texts ignoring the case of ASCII letters only.
bool EqualFoldAscii(std::string_view a, std::string_view b);
// ToLowerAscii lower-cases ASCII letters and leaves every other byte alone.
std::string ToLowerAscii(std::string_view s);

}  // namespace orvanta::http
