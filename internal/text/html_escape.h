#pragma once
// HTML escaping of text that goes between tags or into a quoted attribute value. One table
// serves two sets of bytes: the hand-written fragments escape the five markup characters,
// the template engine also '+' and NUL, and each keeps the bytes it has always sent.

#include <array>
#include <string>
#include <string_view>

namespace orvanta::html {

// Escaping names a set of bytes to replace.
enum class Escaping {
  // Markup replaces & < > " ' with character references: the redirect notes, directory
  // listings and the sign-in error fragment, which are written without a template.
  Markup,
  // TemplateValue also writes '+' as &#43; and NUL as U+FFFD: every value a template prints.
  TemplateValue,
};

namespace detail {

struct EscapeTable {
  // escaped marks the bytes to replace, apart from their replacements so that the scan
  // over plain text reads one dense table.
  std::array<bool, 256> escaped{};
  std::array<std::string_view, 256> form{};
};

constexpr EscapeTable escapeTable(Escaping set) {
  EscapeTable t;
  auto add = [&t](char c, std::string_view form) {
    t.escaped[static_cast<unsigned char>(c)] = true;
    t.form[static_cast<unsigned char>(c)] = form;
  };
  add('&', "&amp;");
  add('<', "&lt;");
  add('>', "&gt;");
  add('"', "&#34;");
  add('\'', "&#39;");
  if (set == Escaping::TemplateValue) {
    add('+', "&#43;");
    add('\0', "\xEF\xBF\xBD");
  }
  return t;
}

inline constexpr EscapeTable kMarkup = escapeTable(Escaping::Markup);
inline constexpr EscapeTable kTemplateValue = escapeTable(Escaping::TemplateValue);

}  // namespace detail

// AppendEscaped appends s to out with the bytes of set replaced.
inline void AppendEscaped(std::string& out, std::string_view s, Escaping set) {
  const detail::EscapeTable& table = set == Escaping::Markup ? detail::kMarkup : detail::kTemplateValue;
  const char* p = s.data();
  const char* const end = p + s.size();
  while (true) {
    const char* plain = p;
    while (p != end && !table.escaped[static_cast<unsigned char>(*p)]) ++p;
    out.append(plain, p);
    if (p == end) return;
    out.append(table.form[static_cast<unsigned char>(*p)]);
    ++p;
  }
}

// Escape gives s with the bytes of set replaced.
inline std::string Escape(std::string_view s, Escaping set = Escaping::Markup) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, set);
  return out;
}

}  // namespace orvanta::html
