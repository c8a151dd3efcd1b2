/*
 * Tests ParseDateUnix with a table of texts that must be read or refused, and checks separately
 * that a refusal quotes the text it was given.
 */
#include "internal/calendar/date.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvanta::calendar {
namespace {

// One text and its expected result. When ok is false, want is not looked at and the rows leave it
// at 0.
struct DateCase {
  std::string name;
  std::string in;
  bool ok;
  std::int64_t want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }
};

class ParseDateUnixTest : public testing::TestWithParam<DateCase> {};

// A date reads only in the exact YYYY-MM-DD form of a day that exists, as midnight UTC in seconds.
TEST_P(ParseDateUnixTest, ReadsStrictDates) {
  const DateCase& c = GetParam();
  auto got = ParseDateUnix(c.in);
  // Has to stop the test on a mismatch, because reading *got without a value is undefined. The
  // message asks for error() only when there is one.
  ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().message);
  if (c.ok) {
    EXPECT_EQ(*got, c.want);
  }
}

// Days before 1970 count down from zero, so 1969-12-31 is -86400. The value for 2025-01-04 is
// 20092 days of 86400 seconds, or 1735948800.
INSTANTIATE_TEST_SUITE_P(Table, ParseDateUnixTest,
                         testing::ValuesIn(std::vector<DateCase>{
                             {"Epoch", "1970-01-01", true, 0},
                             {"DayBeforeEpoch", "1969-12-31", true, -86400},
                             {"Ordinary", "2025-01-04", true, 1735948800},
                             {"NextDay", "2025-01-05", true, 1735948800 + 86400},
                             {"LeapDay", "2024-02-29", true, 1709164800},
                             {"NotLeapYear", "2025-02-29", false, 0},
                             {"February30", "2025-02-30", false, 0},
                             {"Month13", "2025-13-01", false, 0},
                             {"Month0", "2025-00-10", false, 0},
                             {"Day0", "2025-01-00", false, 0},
                             {"NoLeadingZeros", "2025-1-4", false, 0},
                             {"TrailingBlank", "2025-01-04 ", false, 0},
                             {"LeadingBlank", " 2025-01-04", false, 0},
                             {"Slashes", "2025/01/04", false, 0},
                             {"Sign", "+025-01-04", false, 0},
                             {"Empty", "", false, 0},
                             {"Year0001", "0001-01-01", true, -62135596800},
                         }),
                         [](const auto& info) { return info.param.name; });

// The error names the text that did not read.
TEST(ParseDateUnixTest, ErrorNamesTheText) {
  auto got = ParseDateUnix("2025-1-4");
  ASSERT_FALSE(got);
  // The quotation marks are part of the search, so the message must quote the text exactly as it
  // was passed.
  EXPECT_NE(got.error().message.find("\"2025-1-4\""), std::string::npos);
}

}  // namespace
}  // namespace orvanta::calendar
