#include "internal/log/logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/log_capture.h"

namespace orvanta::log {
namespace {

using testsupport::LogCapture;

// A line made of parts is the time stamp, the parts joined as they are, and one line feed.
TEST(LinePartsTest, JoinsPartsBehindTheTimeStamp) {
  LogCapture log;
  LineParts({"Raw API Response: ", "", "{\"data\":1}"});
  EXPECT_TRUE(std::regex_match(log.Text(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Raw API Response: \{"data":1\}\n)")))
      << log.Text();
}

// A text that already ends in a line feed (a platform's error body, say) ends the line
// itself: no empty line without a time stamp follows it, whichever way it is written.
TEST(LineEndTest, TextEndingInLineFeedGetsNoSecond) {
  LogCapture log;
  Line("Logout failed: 500 Internal Server Error, response: down\n");
  Printf("Logout failed: {}", "500 Internal Server Error, response: down\n");
  LineParts({"Raw API Response: ", "{}\n", ""});
  Line("");
  Line("two\n\n");
  const std::string stamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
  EXPECT_TRUE(std::regex_match(log.Text(), std::regex(stamp + "Logout failed: 500 Internal Server Error, response: down\n" +
                                                      stamp + "Logout failed: 500 Internal Server Error, response: down\n" +
                                                      stamp + "Raw API Response: \\{\\}\n" +
                                                      stamp + "\n" +
                                                      stamp + "two\n\n")))
      << log.Text();
}

// A part of many megabytes arrives whole and in place, with nothing split off or repeated.
TEST(LinePartsTest, LargePartArrivesWhole) {
  std::string body(5 << 20, 'x');
  for (std::size_t i = 0; i < body.size(); i += 4093) body[i] = static_cast<char>('a' + i % 26);
  LogCapture log;
  LineParts({"Parsed Data: ", body});
  LineParts({"next"});
  const std::string& text = log.Text();
  const std::size_t label = text.find(" Parsed Data: ");
  ASSERT_EQ(label, 19u) << text.substr(0, 80);
  const std::size_t start = label + std::string(" Parsed Data: ").size();
  ASSERT_GE(text.size(), start + body.size() + 1);
  EXPECT_TRUE(text.compare(start, body.size(), body) == 0);
  EXPECT_EQ(text[start + body.size()], '\n');
  EXPECT_EQ(text.substr(start + body.size() + 1 + 20), "next\n");
}

// Letting the written lines go from the cache keeps every byte of them in the log file
// (the capture is one), also when it happens between two large lines.
TEST(LinePartsTest, LettingWrittenLinesGoKeepsThemWhole) {
  const std::string first(3 << 20, 'a');
  const std::string second(3 << 20, 'b');
  LogCapture log;
  LineParts({"first ", first});
  LetWrittenLinesGo();
  LineParts({"second ", second});
  LetWrittenLinesGo();
  Line("third");
  const std::string& text = log.Text();
  const std::size_t stamp = 20;  // "2025/01/04 01:46:54 "
  ASSERT_EQ(text.size(), 3 * stamp + first.size() + second.size() + std::string("first \nsecond \nthird\n").size());
  EXPECT_EQ(text.compare(stamp, 6, "first "), 0);
  EXPECT_EQ(text.compare(stamp + 6, first.size(), first), 0);
  const std::size_t secondAt = stamp + 6 + first.size() + 1 + stamp;
  EXPECT_EQ(text.compare(secondAt, 7, "second "), 0);
  EXPECT_EQ(text.compare(secondAt + 7, second.size(), second), 0);
  EXPECT_TRUE(text.ends_with(" third\n"));
}

}  // namespace
}  // namespace orvanta::log
