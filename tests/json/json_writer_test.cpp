#include "internal/json/json_writer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvanta::json {
namespace {

struct QuoteCase {
  std::string name;
  std::string in;
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }
};

class QuoteTest : public testing::TestWithParam<QuoteCase> {};

// Strings are escaped as JSON, with HTML-significant characters, line separators and
// invalid UTF-8 written as Unicode escapes.
TEST_P(QuoteTest, Escapes) { EXPECT_EQ(Quote(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, QuoteTest,
                         testing::ValuesIn(std::vector<QuoteCase>{
                             {"Plain", "user@example.com", R"("user@example.com")"},
                             {"Html", "<a&b>", R"("\u003ca\u0026b\u003e")"},
                             {"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
                             {"Controls", "\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
                             {"Utf8Kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                              "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
                             {"LineSeparators",
                              "a\xe2\x80\xa8"
                              "b\xe2\x80\xa9",
                              R"("a\u2028b\u2029")"},
                             {"InvalidByte",
                              "a\xff"
                              "b",
                              R"("a\ufffdb")"},
                             {"Overlong", "\xc0\xaf", R"("\ufffd\ufffd")"},
                             {"Surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
                             {"CutSequence", "\xe2\x82", R"("\ufffd\ufffd")"},
                             {"Empty", "", R"("")"},
                         }),
                         [](const auto& info) { return info.param.name; });

// Objects are compact with keys in byte order, whatever order they were built in.
TEST(WriteTest, CompactSortedKeys) {
  Value v(Value::Map{{"username", "u"}, {"password", "p<"}, {"Z", Value::List{1.5, true, Value()}}});
  EXPECT_EQ(Write(v), R"({"Z":[1.5,true,null],"password":"p\u003c","username":"u"})");
}

// Numbers that JSON cannot spell are written as null.
TEST(WriteTest, NumbersAndNonFinite) {
  EXPECT_EQ(Write(Value(1234.0)), "1234");
  EXPECT_EQ(Write(Value(1.5e6)), "1.5e+06");
  EXPECT_EQ(Write(Value(std::numeric_limits<double>::infinity())), "null");
}

}  // namespace
}  // namespace orvanta::json
