/*
 * Percent-encodes and decodes URL text, and converts between query strings and Values. The public
 * escape and unescape functions only choose a byte set and how blanks are treated; two shared
 * loops do the work. ParseQuery splits before it decodes, and EncodeQuery escapes before it joins,
 * so an escaped separator inside a key or value stays data.
 */
#include "internal/http/url.h"

#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_' || b == '~';
}

bool isPathKept(unsigned char b) {
  if (isUnreserved(b)) return true;
  switch (b) {
    case '/':
    case '$':
    case '&':
    case '+':
    case ',':
    case ':':
    case ';':
    case '=':
    case '@': return true;
    default: return false;
  }
}

// Works byte by byte, so a multi-byte character becomes several escapes: bytes C3 A9 give
// "%C3%A9". The loop variable is unsigned because a negative char would make b >> 4 a negative
// index into kHex.
template <class Keep>
std::string escape(std::string_view s, Keep keep, bool blankAsPlus) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char b : s) {
    if (keep(b)) {
      out += static_cast<char>(b);
    } else if (b == ' ' && blankAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view s, bool plusAsBlank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist: "%41" passes with i + 2 = 2 and size 3, while "%4" fails the whole
      // string.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = ascii::HexValue(s[i + 1]);
      int lo = ascii::HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi << 4 | lo);
      // Together with ++i this passes the escape, and its result is not decoded again: "%2541"
      // gives "%41".
      i += 2;
    } else if (c == '+' && plusAsBlank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string QueryEscape(std::string_view s) { return escape(s, isUnreserved, true); }

// Unlike PathEscape, this turns "/" into "%2F", so the text cannot split into two segments.
std::string PathSegmentEscape(std::string_view s) { return escape(s, isUnreserved, false); }

std::string PathEscape(std::string_view s) { return escape(s, isPathKept, false); }

std::optional<std::string> QueryUnescape(std::string_view s) { return unescape(s, true); }

std::optional<std::string> PathUnescape(std::string_view s) { return unescape(s, false); }

Values ParseQuery(std::string_view rawQuery) {
  Values out;
  while (!rawQuery.empty()) {
    std::size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    // A semicolon used to separate pairs too; such pairs are ambiguous and dropped.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto key = QueryUnescape(rawKey);
    // A malformed escape drops this pair only; "a=%zz&b&b=2" gives b the values "" and "2".
    if (!key) continue;
    auto value = QueryUnescape(rawValue);
    if (!value) continue;
    out[std::move(*key)].push_back(std::move(*value));
  }
  return out;
}

std::string EncodeQuery(const Values& v) {
  std::string out;
  for (const auto& [key, values] : v) {
    std::string escapedKey = QueryEscape(key);
    for (const auto& value : values) {
      // Each pair adds at least "=", so out is empty only before the first one.
      if (!out.empty()) out += '&';
      out += escapedKey;
      out += '=';
      out += QueryEscape(value);
    }
  }
  return out;
}

// The view points into v. A missing key and an empty first value look the same.
std::string_view First(const Values& v, std::string_view key) {
  auto it = v.find(key);
  if (it == v.end() || it->second.empty()) return {};
  return it->second.front();
}

}  // namespace orvanta::http
