/*
 * Converts cookies between header text and Cookie values. Both readers cut lines at semicolons,
 * check the name as a token and the value byte by byte, and skip a bad cookie without giving up on
 * the rest; ReadSetCookies then applies the attributes in order. SerializeCookie works the other
 * way and repairs where it can: bad value bytes are dropped and a bad domain loses its attribute,
 * while a bad name gives no cookie at all.
 */
#include "internal/http/cookie.h"

#include <charconv>

#include "internal/http/http_date.h"
#include "internal/http/token.h"
#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlankByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlankByte(s.back())) s.remove_suffix(1);
  return s;
}

// cut splits s at the first sep; the second part is empty when sep does not occur.
std::pair<std::string_view, std::string_view> cut(std::string_view s, char sep) {
  // "a" and "a=" both give an empty second part, so a caller that must tell them apart looks for
  // sep itself.
  std::size_t at = s.find(sep);
  if (at == std::string_view::npos) return {s, {}};
  return {s.substr(0, at), s.substr(at + 1)};
}

// parseCookieValue checks a cookie or attribute value, removing one pair of enclosing
// double quotes when allowed; nothing when a byte may not stand in a value.
std::optional<std::string_view> parseCookieValue(std::string_view raw, bool allowQuotes) {
  // The size check keeps a lone quote from serving as both opening and closing one; it then fails
  // the byte check below. The result is a view into raw, so callers copy what they keep.
  if (allowQuotes && raw.size() > 1 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  for (unsigned char b : raw) {
    if (!ValidCookieValueByte(b)) return std::nullopt;
  }
  return raw;
}

bool isCookieDomainName(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  if (s.front() == '.') s.remove_prefix(1);
  // Starting as if after a dot makes the first label obey the same rules as later ones: "-a.com"
  // is refused at once, and "a-.com" at its dot.
  char last = '.';
  bool hasLetter = false;
  std::size_t partLength = 0;
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      hasLetter = true;
      ++partLength;
    } else if (c >= '0' && c <= '9') {
      ++partLength;
    } else if (c == '-') {
      if (last == '.') return false;
      ++partLength;
    } else if (c == '.') {
      if (last == '.' || last == '-') return false;
      if (partLength > 63 || partLength == 0) return false;
      partLength = 0;
    } else {
      return false;
    }
    last = c;
  }
  // The last label has no dot after it to trigger the length check in the loop, so it is checked
  // here.
  if (last == '-' || partLength > 63) return false;
  return hasLetter;
}

bool isIPv4Address(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return false;
      s.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // "0" passes but "01" does not. At most three digits are converted, so the value stays below
    // 1000 and cannot overflow.
    if (digits == 0 || digits > 3 || (digits > 1 && s.front() == '0')) return false;
    int value = 0;
    std::from_chars(s.data(), s.data() + digits, value);
    if (value > 255) return false;
    s.remove_prefix(digits);
  }
  return s.empty();
}

bool validCookieDomain(std::string_view domain) { return isCookieDomainName(domain) || isIPv4Address(domain); }

// parseMaxAge reads a decimal integer with an optional sign; nothing for anything else.
std::optional<long long> parseMaxAge(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  // from_chars does not accept a plus sign, so the sign is taken off first.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow and left-over bytes both count as unreadable: "12x" stops at the x and gives nothing.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

void applyAttribute(Cookie& c, std::string_view part) {
  auto [attribute, rawValue] = cut(part, '=');
  std::string name = ascii::ToLower(attribute);
  auto value = parseCookieValue(rawValue, false);
  // A bad byte discards the whole attribute. Quotes are not removed here, so a quoted value is
  // discarded too; a bare "Secure" has an empty value and passes.
  if (!value) return;
  if (name == "samesite") {
    std::string lower = ascii::ToLower(*value);
    if (lower == "lax") {
      c.sameSite = SameSite::Lax;
    } else if (lower == "strict") {
      c.sameSite = SameSite::Strict;
    } else if (lower == "none") {
      c.sameSite = SameSite::None;
    } else {
      // An unknown value also clears a SameSite set by an earlier attribute, as the last one wins.
      c.sameSite = SameSite::Unset;
    }
  } else if (name == "secure") {
    c.secure = true;
  } else if (name == "httponly") {
    c.httpOnly = true;
  } else if (name == "domain") {
    c.domain = std::string(*value);
  } else if (name == "max-age") {
    auto seconds = parseMaxAge(*value);
    // A non-zero number written with a leading zero is not trusted to mean what it says.
    if (!seconds || (*seconds != 0 && value->front() == '0')) return;
    // Zero must become -1, because 0 in maxAge stands for a missing attribute: "0" is stored as -1
    // and written back as "Max-Age=0".
    c.maxAge = *seconds <= 0 ? -1 : *seconds;
  } else if (name == "expires") {
    c.expires = ParseHTTPDate(*value);
  } else if (name == "path") {
    c.path = std::string(*value);
  }
}

std::string sanitizeCookieValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char b : value) {
    if (ValidCookieValueByte(b)) out += static_cast<char>(b);
  }
  // Quotes can be put around the text without escaping, since the loop has already dropped quotes
  // and backslashes: a"b c becomes "ab c".
  if (out.find_first_of(" ,") != std::string::npos) return "\"" + out + "\"";
  return out;
}

std::string sanitizeCookiePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char b : path) {
    // Paths keep quotes and backslashes, unlike values, but lose the semicolon, which would begin
    // another attribute.
    if (b >= 0x20 && b < 0x7f && b != ';') out += static_cast<char>(b);
  }
  return out;
}

}  // namespace

bool ValidCookieValueByte(unsigned char b) { return b >= 0x20 && b < 0x7f && b != '"' && b != ';' && b != '\\'; }

std::string SerializeCookie(const Cookie& c) {
  if (!IsToken(c.name)) return {};
  std::string out = c.name;
  out += '=';
  out += sanitizeCookieValue(c.value);
  if (!c.path.empty()) out += "; Path=" + sanitizeCookiePath(c.path);
  // Without a Domain attribute clients return the cookie only to the host that set it, so leaving
  // out a bad domain narrows its reach.
  if (!c.domain.empty() && validCookieDomain(c.domain)) {
    std::string_view domain = c.domain;
    if (domain.front() == '.') domain.remove_prefix(1);
    out += "; Domain=";
    out += domain;
  }
  if (c.expires) {
    using namespace std::chrono;
    // Dates before 1601 cannot be written in every client's date form.
    if (year_month_day(floor<days>(*c.expires)).year() >= year(1601)) out += "; Expires=" + FormatHTTPDate(*c.expires);
  }
  if (c.maxAge > 0) {
    out += "; Max-Age=" + std::to_string(c.maxAge);
  } else if (c.maxAge < 0) {
    out += "; Max-Age=0";
  }
  if (c.httpOnly) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  switch (c.sameSite) {
    case SameSite::Lax: out += "; SameSite=Lax"; break;
    case SameSite::Strict: out += "; SameSite=Strict"; break;
    case SameSite::None: out += "; SameSite=None"; break;
    case SameSite::Unset: break;
  }
  return out;
}

std::vector<Cookie> ReadSetCookies(const HeaderMap& headers) {
  std::vector<Cookie> out;
  for (std::string_view line : headers.Values("Set-Cookie")) {
    line = trimBlanks(line);
    auto [first, attributes] = cut(line, ';');
    bool hasAttributes = line.find(';') != std::string_view::npos;
    first = trimBlanks(first);
    // A pair without "=" is skipped here, whereas ReadCookie takes it as a name with an empty
    // value.
    if (first.find('=') == std::string_view::npos) continue;
    auto [rawName, rawValue] = cut(first, '=');
    std::string_view name = trimBlanks(rawName);
    if (!IsToken(name)) continue;
    auto value = parseCookieValue(rawValue, true);
    if (!value) continue;
    Cookie c;
    c.name = std::string(name);
    c.value = std::string(*value);
    while (hasAttributes) {
      auto [part, rest] = cut(attributes, ';');
      // This must look at attributes before it moves on to rest; otherwise the last attribute
      // would be lost.
      hasAttributes = attributes.find(';') != std::string_view::npos;
      attributes = rest;
      part = trimBlanks(part);
      if (!part.empty()) applyAttribute(c, part);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> ReadCookie(const Request& r, std::string_view name) {
  for (std::string_view line : r.headers.Values("Cookie")) {
    line = trimBlanks(line);
    while (!line.empty()) {
      auto [part, rest] = cut(line, ';');
      // Moving on before the checks lets each continue below go to the next pair instead of
      // repeating this one.
      line = rest;
      part = trimBlanks(part);
      if (part.empty()) continue;
      auto [rawName, rawValue] = cut(part, '=');
      std::string_view cookieName = trimBlanks(rawName);
      // Cookie names are compared with case, unlike attribute names.
      if (!IsToken(cookieName) || cookieName != name) continue;
      auto value = parseCookieValue(rawValue, true);
      if (!value) continue;
      return std::string(*value);
    }
  }
  return std::nullopt;
}

void SetCookie(ResponseWriter& w, const Cookie& c) {
  std::string line = SerializeCookie(c);
  // Add keeps cookies set earlier, where Set would replace them. With a BufferedResponse this must
  // come before the first Write or final WriteHeader, which freezes the fields.
  if (!line.empty()) w.Header().Add("Set-Cookie", std::move(line));
}

}  // namespace orvanta::http
