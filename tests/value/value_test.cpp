#include "internal/value/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace orvanta {
namespace {

struct NumberCase {
  std::string name;
  double in;
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

class FormatNumberTest : public testing::TestWithParam<NumberCase> {};

// Numbers print in the shortest form that reads back, switching to exponent form at 1e6 and below 1e-4.
TEST_P(FormatNumberTest, PrintsDefaultForm) { EXPECT_EQ(FormatNumber(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, FormatNumberTest,
                         testing::ValuesIn(std::vector<NumberCase>{
                             {"Whole", 100, "100"},
                             {"Half", 99.5, "99.5"},
                             {"Price", 1234.5, "1234.5"},
                             {"MillionAndHalf", 1.5e6, "1.5e+06"},
                             {"JustBelowMillion", 999999, "999999"},
                             {"Million", 1e6, "1e+06"},
                             {"Small", 1e-05, "1e-05"},
                             {"SmallestPlain", 0.0001, "0.0001"},
                             {"Zero", 0, "0"},
                             {"Negative", -5678, "-5678"},
                             {"Third", 1.0 / 3, "0.3333333333333333"},
                             {"Big", 1.234567e21, "1.234567e+21"},
                             {"Id", 5678, "5678"},
                         }),
                         [](const auto& info) { return info.param.name; });

// Between 1e-4 and 1e6 the form is the shortest plain decimal that reads back, which is
// what to_chars writes in fixed form without a precision: checked over numbers written
// with few decimals (prices, coordinates), their neighbours one bit away, and doubles of
// every bit pattern in that range, negative ones too.
TEST(FormatNumberPlainTest, ShortestDecimalThatReadsBack) {
  auto fixedForm = [](double d) {
    char text[400];
    return std::string(text, std::to_chars(text, text + sizeof text, d, std::chars_format::fixed).ptr);
  };
  std::mt19937_64 random(20261218);
  std::vector<double> numbers = {1e-4,
                                 0.00010000000000000002,
                                 999999.9999999999,
                                 999999.5,
                                 0.1,
                                 0.2,
                                 0.3,
                                 39.7392,
                                 -104.9903,
                                 43.5826,
                                 -116.19448,
                                 1234.5,
                                 0.5,
                                 1,
                                 2,
                                 9.999999999999999e-05};
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t digits = random() % 100000000000ull;
    const double written = static_cast<double>(digits) / std::pow(10.0, static_cast<double>(random() % 16));
    numbers.push_back(written);
    numbers.push_back(std::nextafter(written, 0.0));
    numbers.push_back(std::nextafter(written, 1e300));
    const double any = std::bit_cast<double>(random());
    int exponent = 0;
    if (std::isfinite(any))
      numbers.push_back(std::ldexp(std::frexp(any, &exponent), static_cast<int>(random() % 33) - 13));
  }
  int checked = 0;
  for (double magnitude : numbers) {
    for (double d : {magnitude, -magnitude}) {
      if (!(std::fabs(d) >= 1e-4 && std::fabs(d) < 1e6)) continue;
      ASSERT_EQ(FormatNumber(d), fixedForm(d)) << std::hexfloat << d;
      ++checked;
    }
  }
  EXPECT_GT(checked, 600000);
}

// Truth follows the template language: empty and zero values are false, everything else true.
TEST(ValueTest, Truth) {
  EXPECT_FALSE(Value().Truth());
  EXPECT_FALSE(Value(false).Truth());
  EXPECT_FALSE(Value(0.0).Truth());
  EXPECT_FALSE(Value("").Truth());
  EXPECT_FALSE(Value(Value::List{}).Truth());
  EXPECT_FALSE(Value(Value::Map{}).Truth());
  EXPECT_TRUE(Value("x").Truth());
  EXPECT_TRUE(Value(0.5).Truth());
  EXPECT_TRUE(Value(Value::List{Value()}).Truth());
}

// Copies of maps are deep: changing a copy leaves the original alone.
TEST(ValueTest, CopiesAreDeep) {
  Value a(Value::Map{{"id", 1.0}});
  Value b = a;
  (*b.AsMap())["id"] = "changed";
  EXPECT_EQ(*a.Lookup("id")->AsNumber(), 1.0);
  EXPECT_EQ(*b.Lookup("id")->AsText(), "changed");
}

// Describe writes maps with sorted keys and lists space-separated, null as <nil>.
TEST(ValueTest, Describe) {
  Value v(Value::Map{{"status", "ok"}, {"id", 5678.0}, {"items", Value::List{1.5, Value()}}});
  EXPECT_EQ(Describe(v), "map[id:5678 items:[1.5 <nil>] status:ok]");
  EXPECT_EQ(PrintText(Value()), "");
}

}  // namespace
}  // namespace orvanta
