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

}  // namespace
}  // namespace orvanta::log
