#include "internal/http/sniff.h"

#include <array>
#include <cstdint>

#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

using Bytes = std::string_view;

bool isWhitespaceByte(unsigned char b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }
bool isTagTerminatingByte(unsigned char b) { return b == 0x20 || b == 0x3E; }
bool isBinaryByte(unsigned char b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

Bytes skipWhitespace(Bytes data) {
  std::size_t i = 0;
  while (i < data.size() && isWhitespaceByte(static_cast<unsigned char>(data[i]))) ++i;
  return data.substr(i);
}

// HTML signatures: case-blind, after leading whitespace, followed by a tag-terminating byte.
constexpr std::array<Bytes, 17> kHtmlSignatures = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};

bool matchesHtml(Bytes data, Bytes signature) {
  data = skipWhitespace(data);
  if (data.size() < signature.size() + 1) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (ascii::ToUpper(data[i]) != signature[i]) {
      return false;
    }
  }
  return isTagTerminatingByte(static_cast<unsigned char>(data[signature.size()]));
}

// maskedMatch compares data with pattern where a '?' in mask is "any byte" and 'x' is "this byte".
bool maskedMatch(Bytes data, Bytes pattern, Bytes mask) {
  if (data.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (mask[i] == 'x' && data[i] != pattern[i]) return false;
  }
  return true;
}

struct Signature {
  Bytes pattern;
  Bytes mask;  // empty: every byte of pattern must match
  Bytes type;
};

using namespace std::string_view_literals;

// Signatures at the start of the data, in the order of the standard's tables: images,
// then audio and video, then fonts, then archives. The embedded-OpenType font signature
// is left out: it is two letters at offset 34 and would take ordinary text for a font.
const std::array kSignatures = {
    Signature{"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    Signature{"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    Signature{"BM"sv, {}, "image/bmp"},
    Signature{"GIF87a"sv, {}, "image/gif"},
    Signature{"GIF89a"sv, {}, "image/gif"},
    Signature{"RIFF\x00\x00\x00\x00WEBPVP"sv, "xxxx????xxxxxx"sv, "image/webp"},
    Signature{"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    Signature{"FORM\x00\x00\x00\x00"
              "AIFF"sv,
              "xxxx????xxxx"sv, "audio/aiff"},
    Signature{"ID3"sv, {}, "audio/mpeg"},
    Signature{"OggS\x00"sv, {}, "application/ogg"},
    Signature{"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    Signature{"RIFF\x00\x00\x00\x00"
              "AVI "sv,
              "xxxx????xxxx"sv, "video/avi"},
    Signature{"RIFF\x00\x00\x00\x00WAVE"sv, "xxxx????xxxx"sv, "audio/wave"},
    Signature{"\x00\x01\x00\x00"sv, {}, "font/ttf"},
    Signature{"OTTO"sv, {}, "font/otf"},
    Signature{"ttcf"sv, {}, "font/collection"},
    Signature{"wOFF"sv, {}, "font/woff"},
    Signature{"wOF2"sv, {}, "font/woff2"},
    Signature{"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    Signature{"PK\x03\x04"sv, {}, "application/zip"},
    Signature{"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    Signature{"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    Signature{"\x00"
              "asm"sv,
              {},
              "application/wasm"},
};

bool matches(Bytes data, const Signature& s) {
  if (s.mask.empty()) return data.starts_with(s.pattern);
  return maskedMatch(data, s.pattern, s.mask);
}

std::uint32_t bigEndian32(Bytes data) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// isMp4 follows the standard's check of an ISO media "ftyp" box naming an mp4 brand.
bool isMp4(Bytes data) {
  if (data.size() < 12) return false;
  std::uint32_t boxSize = bigEndian32(data);
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  if (data.substr(8, 3) == "mp4") return true;
  for (std::uint32_t read = 16; read < boxSize; read += 4) {
    if (data.substr(read, 3) == "mp4") return true;
  }
  return false;
}

// vintLength gives the byte length of the EBML variable-size integer starting at index.
std::size_t vintLength(Bytes data, std::size_t index) {
  unsigned mask = 0x80;
  std::size_t length = 1;
  while (length < 8 && index < data.size() && (static_cast<unsigned char>(data[index]) & mask) == 0) {
    mask >>= 1;
    ++length;
    ++index;
  }
  return length;
}

// isWebm follows the standard's search for an EBML DocType element saying "webm".
bool isWebm(Bytes data) {
  if (data.size() < 4 || data.substr(0, 4) != "\x1A\x45\xDF\xA3") return false;
  std::size_t iter = 4;
  while (iter < data.size() && iter < 38) {
    if (data.substr(iter, 2) == "\x42\x82") {
      iter += 2;
      if (iter >= data.size()) break;
      iter += vintLength(data, iter);
      if (iter + 4 >= data.size()) break;
      std::size_t start = iter;
      while (start < data.size() && data[start] == '\0') ++start;
      if (data.substr(start, 4) == "webm") return true;
    }
    ++iter;
  }
  return false;
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  if (data.size() > kSniffLength) data = data.substr(0, kSniffLength);

  for (Bytes signature : kHtmlSignatures) {
    if (matchesHtml(data, signature)) return "text/html; charset=utf-8";
  }
  if (skipWhitespace(data).starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (data.starts_with("%PDF-")) return "application/pdf";
  if (data.starts_with("%!PS-Adobe-")) return "application/postscript";
  if (data.starts_with("\xFE\xFF")) return "text/plain; charset=utf-16be";
  if (data.starts_with("\xFF\xFE")) return "text/plain; charset=utf-16le";
  if (data.starts_with("\xEF\xBB\xBF")) return "text/plain; charset=utf-8";

  for (const Signature& s : kSignatures) {
    if (matches(data, s)) return s.type;
  }
  if (isMp4(data)) return "video/mp4";
  if (isWebm(data)) return "video/webm";

  for (unsigned char b : data) {
    if (isBinaryByte(b)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace orvanta::http
