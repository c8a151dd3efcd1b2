#include "internal/log/line_text.h"

#include <cstdint>
#include <cstring>

#include "internal/text/ascii.h"
#include "internal/unicode/utf8.h"

namespace orvanta::log {
namespace {

// keptLength gives the length of the character at text[i] when it is written as it is,
// or 0 when its bytes are escaped. A backslash counts as kept here; whether it is doubled
// depends on what follows it.
std::size_t keptLength(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return b >= 0x20 && b != 0x7F ? 1 : 0;
  char32_t code;
  const std::size_t size = unicode::DecodeRune(text, i, code);
  if (size == 0 || code <= 0x9F) return 0;  // a broken sequence, or a C1 control
  return size;
}

// needsDoubling tells whether the backslash at text[i] must be doubled: when what follows
// it would otherwise be read as the rest of an escape.
bool needsDoubling(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  switch (text[i + 1]) {
    case '\\':
    case 'n':
    case 'r':
    case 't':
    case 'x': return true;
    default: return keptLength(text, i + 1) == 0;
  }
}

// specialBytes is nonzero when one of the eight bytes at p is not printable ASCII or is
// a backslash: the bytes that need a closer look.
std::uint64_t specialBytes(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below20 = (w - kOnes * 0x20) & ~w & kHigh;
  return (w & kHigh) | below20 | hasZeroByte(w ^ (kOnes * 0x7F)) | hasZeroByte(w ^ (kOnes * '\\'));
}

// plainRun gives how many bytes from the start of text are printable ASCII other than a
// backslash, in whole blocks: by far the most common case, which needs no look at each
// byte. A platform answer of many megabytes goes through here.
std::size_t plainRun(std::string_view text) {
  const char* p = text.data();
  std::size_t i = 0;
  while (i + 32 <= text.size() &&
         (specialBytes(p + i) | specialBytes(p + i + 8) | specialBytes(p + i + 16) | specialBytes(p + i + 24)) == 0) {
    i += 32;
  }
  while (i + 8 <= text.size() && specialBytes(p + i) == 0) i += 8;
  return i;
}

void appendByteEscape(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (b) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
  }
}

}  // namespace

std::size_t UnchangedPrefix(std::string_view text) {
  std::size_t i = 0;
  while (true) {
    i += plainRun(text.substr(i));
    if (i == text.size()) return i;
    if (text[i] == '\\') {
      if (needsDoubling(text, i)) return i;
      ++i;
      continue;
    }
    const std::size_t kept = keptLength(text, i);
    if (kept == 0) return i;
    i += kept;
  }
}

void AppendLineText(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t unchanged = UnchangedPrefix(text);
    out.append(text.substr(0, unchanged));
    text.remove_prefix(unchanged);
    if (text.empty()) return;
    if (text[0] == '\\') {
      out += "\\\\";
      text.remove_prefix(1);
      continue;
    }
    // A control character or a broken or C1 sequence: its first byte is escaped, and the
    // bytes after it are looked at anew (a broken sequence may end where a good one starts).
    appendByteEscape(out, static_cast<unsigned char>(text[0]));
    text.remove_prefix(1);
  }
}

std::string UnescapeLineText(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    const char next = line[i + 1];
    if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
      text += next == '\\' ? '\\' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
      ++i;
    } else if (next == 'x' && i + 3 < line.size() && ascii::HexValue(line[i + 2]) >= 0 &&
               ascii::HexValue(line[i + 3]) >= 0) {
      text += static_cast<char>(ascii::HexValue(line[i + 2]) * 16 + ascii::HexValue(line[i + 3]));
      i += 3;
    } else {
      text += '\\';
    }
  }
  return text;
}

}  // namespace orvanta::log
