#pragma once
// HTMLEscape for the few HTML texts written without a template (redirect notes,
// directory listings, the sign-in error fragment).

#include <string>
#include <string_view>

namespace orvanta::http {

// HTMLEscape replaces & < > " ' with character references.
inline std::string HTMLEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace orvanta::http
