/*
 * Turns a Value tree into compact JSON text. Write starts an empty string and writeValue appends
 * to it, calling itself for list elements and map values, so nested values share one growing
 * buffer. Map keys and texts both pass through Quote, which escapes byte by byte in ASCII and rune
 * by rune above it.
 */
#include "internal/json/json_writer.h"

#include <cmath>
#include <cstdint>

#include "internal/unicode/utf8.h"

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

void writeValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Record: out += "null"; return;
    case Value::Kind::Flag: out += *v.AsFlag() ? "true" : "false"; return;
    // Integers are printed from their own digits rather than by way of a double, so large ones
    // stay exact.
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
  // Room for the text and its two quotes; escapes make the string grow further.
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
    // len is the number of bytes the rune takes up, and 0 marks an invalid sequence, so that case
    // must step ahead by itself or the loop would never end.
    std::size_t len = unicode::DecodeRune(s, i, code);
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
      // Other valid runes are copied as their UTF-8 bytes, unescaped.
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
