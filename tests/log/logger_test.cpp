#include "internal/log/logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "internal/log/line_text.h"
#include "tests/support/log_capture.h"

namespace orvanta::log {
namespace {

using testsupport::LogCapture;

// A line made of parts is the time stamp, the parts joined as they are, and one line feed.
TEST(LinePartsTest, JoinsPartsBehindTheTimeStamp) {
  LogCapture log;
  LineParts({"Raw API Response: ", "", "{\"data\":1}"});
  EXPECT_TRUE(
      std::regex_match(log.Text(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Raw API Response: \{"data":1\}\n)")))
      << log.Text();
}

// Every text comes out as exactly one line: the time stamp, the escaped text and one line
// feed, whichever way it is written, so that no text can end its line early or add one.
TEST(LineEndTest, EveryTextIsOneLine) {
  LogCapture log;
  Line("Logout failed: 500 Internal Server Error, response: down\n");
  Printf("Logout failed: {}", "500 Internal Server Error, response: down\r\n");
  LineParts({"Raw API Response: ", "{}\n", ""});
  Line("");
  Line("two\n\nforged");
  const std::string stamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
  EXPECT_TRUE(std::regex_match(
      log.Text(), std::regex(stamp + R"(Logout failed: 500 Internal Server Error, response: down\\n\n)" + stamp +
                             R"(Logout failed: 500 Internal Server Error, response: down\\r\\n\n)" + stamp +
                             R"(Raw API Response: \{\}\\n\n)" + stamp + "\n" + stamp + R"(two\\n\\nforged\n)")))
      << log.Text();
}

// A stack trace follows its entry as log lines of their own, each with the time stamp.
TEST(LineEndTest, TraceLinesCarryTheTimeStamp) {
  LogCapture log;
  LineWithTrace("http: panic serving 127.0.0.1:5: boom\nforged", " 0# f at a.cpp:1\n 1# g at b.cpp:2");
  const std::string stamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
  EXPECT_TRUE(
      std::regex_match(log.Text(), std::regex(stamp + R"(http: panic serving 127\.0\.0\.1:5: boom\\nforged\n)" + stamp +
                                              R"( 0# f at a\.cpp:1\n)" + stamp + R"( 1# g at b\.cpp:2\n)")))
      << log.Text();
}

struct EscapeCase {
  std::string name, text, line;
};

class LineTextTest : public testing::TestWithParam<EscapeCase> {};

// A text is written in its escaped form, and the form reads back to the text.
TEST_P(LineTextTest, EscapesAndReadsBack) {
  const EscapeCase& c = GetParam();
  std::string line;
  AppendLineText(line, c.text);
  EXPECT_EQ(line, c.line);
  EXPECT_EQ(UnescapeLineText(line), c.text);
  EXPECT_EQ(UnchangedPrefix(c.text) == c.text.size(), c.text == c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineTextTest,
    testing::ValuesIn(std::vector<EscapeCase>{
        {"Plain", "Searching for invoice with term: INV-1001", "Searching for invoice with term: INV-1001"},
        {"Utf8Kept", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7"},
        {"LineFeed", "abc\n2026/12/17 00:00:00 x", "abc\\n2026/12/17 00:00:00 x"},
        {"CarriageReturnLineFeed", "a\r\nb", "a\\r\\nb"},
        {"Tab", "a\tb", "a\\tb"},
        {"Escape", "\x1B[31mred", "\\x1b[31mred"},
        {"NulAndDel", std::string("a\0b\x7F", 4), "a\\x00b\\x7f"},
        {"C1Control",
         "a\xC2\x9B"
         "b",
         "a\\xc2\\x9bb"},
        {"BrokenUtf8",
         "a\xFF\xC0\xA0\xE2\x82"
         "b",
         "a\\xff\\xc0\\xa0\\xe2\\x82b"},
        {"LoneBackslashKept", "C:\\orvanta\\ a\\", "C:\\orvanta\\ a\\"},
        {"BackslashBeforeEscapeLetter", "\\n \\r \\t \\x41", "\\\\n \\\\r \\\\t \\\\x41"},
        {"BackslashBeforeBackslash", "\\\\", "\\\\\\"},
        {"BackslashBeforeControl", "\\\n", "\\\\\\n"},
        {"BackslashBeforeBrokenByte", "\\\xFF", "\\\\\\xff"},
    }),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// Every text of up to three bytes drawn from the bytes that matter reads back unchanged,
// and its line holds no control character.
TEST(LineTextPropertyTest, ShortTextsReadBack) {
  const std::string alphabet = std::string("\\nrtxA\n\r\x1B\x7F\xC2\x9B\xE2\x82\xAC\xFF", 16) + '\0';
  std::string text;
  for (char a : alphabet) {
    for (char b : alphabet) {
      for (char c : alphabet) {
        for (std::string t : {std::string(1, a), std::string{a, b}, std::string{a, b, c}}) {
          std::string line;
          AppendLineText(line, t);
          ASSERT_EQ(UnescapeLineText(line), t) << line;
          for (unsigned char ch : line) ASSERT_TRUE(ch >= 0x20 && ch != 0x7F) << line;
        }
      }
    }
  }
}

// The scan of a long text, which looks at whole blocks of plain bytes at once, stops at a
// byte that is escaped wherever it lies in or between blocks, and passes over every byte
// that is written as it is (the printable ASCII at both ends of the range, well-formed
// UTF-8, a backslash that starts no escape).
TEST(LineTextPropertyTest, LongTextStopsAtTheFirstEscapedByte) {
  struct Insert {
    std::string bytes;
    bool escaped;
  };
  const std::vector<Insert> inserts{
      {"\n", true},   {std::string(1, '\0'), true}, {"\x1F", true},          {"\x7F", true}, {"\xFF", true},
      {"\x80", true}, {"\xC2\x9B", true},           {"\\n", true},           {"\\\\", true}, {" ", false},
      {"~", false},   {"\xC3\xA9", false},          {"\xE2\x82\xAC", false}, {"\\a", false},
  };
  for (const Insert& insert : inserts) {
    for (std::size_t at = 0; at < 200; ++at) {
      std::string text(256, 'a');
      text.replace(at, insert.bytes.size(), insert.bytes);
      const std::size_t want = insert.escaped ? at : text.size();
      ASSERT_EQ(UnchangedPrefix(text), want) << "insert of " << insert.bytes.size() << " bytes at " << at;
    }
  }
}

// A part of many megabytes arrives whole and in place, with nothing split off or repeated,
// also when the log file's cached pages are let go between two such lines (the capture
// is a file).
TEST(LinePartsTest, LargePartArrivesWhole) {
  std::string body(5 << 20, 'x');
  for (std::size_t i = 0; i < body.size(); i += 4093) body[i] = static_cast<char>('a' + i % 26);
  LogCapture log;
  LineParts({"Raw API Response: ", body});
  LineParts({"Parsed Data: ", body});
  LineParts({"next"});
  const std::string& text = log.Text();
  const std::size_t stamp = 20;  // "2025/01/04 01:46:54 "
  std::size_t at = 0;
  for (std::string_view label : {"Raw API Response: ", "Parsed Data: "}) {
    ASSERT_EQ(text.compare(at + stamp, label.size(), label), 0) << text.substr(at, 80);
    at += stamp + label.size();
    ASSERT_GE(text.size(), at + body.size() + 1);
    EXPECT_EQ(text.compare(at, body.size(), body), 0);
    EXPECT_EQ(text[at + body.size()], '\n');
    at += body.size() + 1;
  }
  EXPECT_EQ(text.substr(at + stamp), "next\n");
}

}  // namespace
}  // namespace orvanta::log
