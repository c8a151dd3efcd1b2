#include "internal/json/json_writer.h"

#include <cmath>
#include <cstdint>

namespace orvanta::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// utf8Sequence gives the length of the well-formed UTF-8 sequence at s[i] and its code
// point, or 0 when the bytes there are not one (overlong forms, surrogates and code
// points above U+10FFFF included).
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t& code) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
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
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

void writeValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Record: out += "null"; return;
    case Value::Kind::Flag: out += *v.AsFlag() ? "true" : "false"; return;
    case Value::Kind::Integer: out += std::to_string(*v.AsInteger()); return;
    case Value::Kind::Number: {
      double d = *v.AsNumber();
      // JSON has no spelling for NaN or the infinities.
      out += std::isfinite(d) ? FormatNumber(d) : "null";
      return;
    }
    case Value::Kind::Text: out += Quote(*v.AsText()); return;
    case Value::Kind::List: {
      out += '[';
      bool first = true;
      for (const Value& e : *v.AsList()) {
        if (!first) out += ',';
        first = false;
        writeValue(out, e);
      }
      out += ']';
      return;
    }
    case Value::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : *v.AsMap()) {
        if (!first) out += ',';
        first = false;
        out += Quote(k);
        out += ':';
        writeValue(out, e);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // These three are escaped so that the text can sit inside HTML unchanged.
        case '<':
        case '>':
        case '&': appendUnicodeEscape(out, b); break;
        default:
          if (b < 0x20) {
            appendUnicodeEscape(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    char32_t code = 0;
    std::size_t len = utf8Sequence(s, i, code);
    if (len == 0) {
      // A byte that starts no valid sequence is replaced, one escape per byte.
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (code == 0x2028 || code == 0x2029) {
      // Line and paragraph separators end a line in JavaScript source.
      appendUnicodeEscape(out, static_cast<unsigned>(code));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string Write(const Value& v) {
  std::string out;
  writeValue(out, v);
  return out;
}

}  // namespace orvanta::json
