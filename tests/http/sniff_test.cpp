/*
 * Checks that DetectContentType picks a media type from the leading bytes of a body. A table of
 * named samples feeds one parameterised test, which compares the whole returned string, charset
 * parameter included. Near misses sit beside the real signatures, so a matcher that is too loose
 * fails as well as one that misses. A separate test pins the 512-byte window from both sides of
 * its edge.
 */
#include "internal/http/sniff.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace orvanta::http {
namespace {

struct SniffCase {
  // Also becomes the suffix of the generated test's name, so it must be unique in the table and
  // hold only characters GoogleTest accepts there, such as letters and digits.
  std::string name;
  // A std::string carries its own length, so a sample may contain zero bytes.
  std::string data;
  std::string type;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }
};

class DetectContentTypeTest : public ::testing::TestWithParam<SniffCase> {};

// Each signature gives its type; text and binary data are told apart by their bytes.
TEST_P(DetectContentTypeTest, Type) { EXPECT_EQ(DetectContentType(GetParam().data), GetParam().type); }

// Takes int because values such as 0xFE do not fit a signed char and would be refused as narrowing
// inside braces. Appending one at a time keeps zero bytes, which a plain literal would end at.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

const std::string kHtml = "text/html; charset=utf-8";
const std::string kText = "text/plain; charset=utf-8";
// Expected when no signature matches and a binary control byte is present; without such a byte the
// answer is kText, even for empty data.
const std::string kBinary = "application/octet-stream";

// Samples with inner zero bytes pass an explicit length, which must be kept in step with the
// literal. Some literals are split because a hex escape swallows following hex digits: "\x18"
// directly before "ftyp" would take in the "f". An MP4 sample starts with its box size, high byte
// first: 0x18 is 24, the sample's full length, while 0x20 claims 32 bytes where only 16 exist, so
// it falls back to binary. The RIFF samples share their first eight bytes, so only the tag after
// them decides.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectContentTypeTest,
    ::testing::ValuesIn(std::vector<SniffCase>{
        {"Empty", "", kText},
        {"Doctype", "<!DOCTYPE html>\n<html>", kHtml},
        {"DoctypeUpper", "<!DOCTYPE HTML>", kHtml},
        {"DoctypeWithBlank", "<!doctype html >", kHtml},
        {"LeadingWhitespace", " \t\r\n\x0c<div class=\"x\">", kHtml},
        {"Div", "<div>", kHtml},
        {"DivNoTerminator", "<divx>", kText},
        {"DivAtEnd", "<div", kText},
        {"Html", "<HtMl>", kHtml},
        {"Head", "<head>", kHtml},
        {"Script", "<script src=x>", kHtml},
        {"Iframe", "<iframe>", kHtml},
        {"H1", "<h1>Title</h1>", kHtml},
        {"H2IsNotASignature", "<h2>Title</h2>", kText},
        {"Font", "<font>", kHtml},
        {"Table", "<table>", kHtml},
        {"Anchor", "<a href=\"/\">", kHtml},
        {"Style", "<style>", kHtml},
        {"Title", "<title>", kHtml},
        {"Bold", "<b>x</b>", kHtml},
        {"Body", "<body>", kHtml},
        {"Break", "<br>", kHtml},
        {"Paragraph", "<p>", kHtml},
        {"Comment", "<!-- x -->", kHtml},
        {"Span", "<span>x</span>", kText},
        {"Xml", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"Pdf", "%PDF-1.7", "application/pdf"},
        {"PostScript", "%!PS-Adobe-3.0", "application/postscript"},
        {"Utf16BigEndianMark", bytes({0xFE, 0xFF, 0, 'a'}), "text/plain; charset=utf-16be"},
        {"Utf16LittleEndianMark", bytes({0xFF, 0xFE, 'a', 0}), "text/plain; charset=utf-16le"},
        {"Utf8Mark", bytes({0xEF, 0xBB, 0xBF, 'a'}), kText},
        {"Gif87", "GIF87a....", "image/gif"},
        {"Gif89", "GIF89a....", "image/gif"},
        {"Png", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}), "image/png"},
        {"Jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0}), "image/jpeg"},
        {"Bmp", "BM....", "image/bmp"},
        {"Webp", "RIFF\x10\x20\x30\x40WEBPVP8 ", "image/webp"},
        {"Icon", bytes({0, 0, 1, 0, 1, 0}), "image/x-icon"},
        {"Ogg", std::string("OggS\0\x02", 6), "application/ogg"},
        {"Wave", "RIFF\x10\x20\x30\x40WAVEfmt ", "audio/wave"},
        {"Avi",
         "RIFF\x10\x20\x30\x40"
         "AVI LIST",
         "video/avi"},
        {"Mp3WithTag", "ID3\x03\x00", "audio/mpeg"},
        {"Midi", std::string("MThd\0\0\0\x06", 8), "audio/midi"},
        {"Mp4MajorBrand",
         std::string("\0\0\0\x18"
                     "ftypmp42\0\0\0\0mp42isom",
                     24),
         "video/mp4"},
        {"Mp4CompatibleBrand",
         std::string("\0\0\0\x18"
                     "ftypisom\0\0\0\0iso2mp41",
                     24),
         "video/mp4"},
        {"Mp4BoxLargerThanData",
         std::string("\0\0\0\x20"
                     "ftypmp42\0\0\0\0",
                     16),
         kBinary},
        {"Webm", std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42", 17), "video/webm"},
        {"MatroskaIsNotWebm", std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska", 20), kBinary},
        {"Woff", "wOFF\x00\x01", "font/woff"},
        {"Woff2", "wOF2\x00\x01", "font/woff2"},
        {"TrueType", bytes({0, 1, 0, 0, 0, 0x0C}), "font/ttf"},
        {"OpenType", "OTTO\x00", "font/otf"},
        {"Zip", "PK\x03\x04rest", "application/zip"},
        {"Gzip", "\x1F\x8B\x08\x00", "application/x-gzip"},
        {"Rar", std::string("Rar!\x1A\x07\x00", 7), "application/x-rar-compressed"},
        {"Rar5", std::string("Rar!\x1A\x07\x01\x00", 8), "application/x-rar-compressed"},
        {"Wasm", std::string("\0asm\x01\0\0\0", 8), "application/wasm"},
        {"PlainText", "Invoice INV-1 is void.\n", kText},
        {"Json", "{\"status\":\"void\"}", kText},
        {"TabsAndEscape", "a\tb\x1b[0m", kText},
        {"NulIsBinary", std::string("abc\0def", 7), kBinary},
        {"VerticalTabIsBinary", "a\x0b", kBinary},
        {"ShiftOutIsBinary", "a\x0e", kBinary},
        {"UnitSeparatorIsBinary", "a\x1f", kBinary},
        {"HighBytesAreText", "caf\xc3\xa9", kText},
    }),
    [](const auto& info) { return info.param.name; });

// Only the first 512 bytes count: a binary byte after them does not make text binary.
TEST(DetectContentTypeLimitTest, OnlyFirst512Bytes) {
  // Fills the window exactly, so the appended zero byte has index 512, the first one ignored. In
  // the last check 508 blanks leave room for "<div" alone, and the closing ">" falls outside.
  std::string data(512, 'a');
  EXPECT_EQ(DetectContentType(data + std::string(1, '\0')), "text/plain; charset=utf-8");
  // Here the zero byte has index 511, the last one examined, so the same kind of data turns
  // binary.
  EXPECT_EQ(DetectContentType(std::string(511, 'a') + std::string(1, '\0')), "application/octet-stream");
  // An HTML signature cut off at the limit does not count.
  EXPECT_EQ(DetectContentType(std::string(508, ' ') + "<div>"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace orvanta::http
