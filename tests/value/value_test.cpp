#include "internal/value/value.h"

#include <gtest/gtest.h>

#include <ostream>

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
