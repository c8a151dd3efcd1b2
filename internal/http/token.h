#pragma once
// Byte classes of HTTP's grammar, shared by the header, cookie and form code of this
// directory.

#include <string_view>

namespace orvanta::http {

// IsTokenByte reports whether b may stand in an HTTP token (a header or cookie name).
bool IsTokenByte(unsigned char b);
// IsToken reports whether s is a non-empty HTTP token.
bool IsToken(std::string_view s);

}  // namespace orvanta::http
