#include "internal/json/text_repair.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orvanta::json {
namespace {

struct RepairCase {
  std::string name;
  std::string text;
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }
};

class ReplaceBrokenCharactersTest : public testing::TestWithParam<RepairCase> {};

// Inside strings, bytes that start no well-formed UTF-8 sequence become U+FFFD one by one
// and escapes of half a surrogate pair become \ufffd; whole pairs, other escapes, valid
// characters and everything outside strings stay as they are.
TEST_P(ReplaceBrokenCharactersTest, Repairs) { EXPECT_EQ(ReplaceBrokenCharacters(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, ReplaceBrokenCharactersTest,
                         testing::ValuesIn(std::vector<RepairCase>{
                             {"Clean", R"({"a":"b\"c","d":[1,2]})", R"({"a":"b\"c","d":[1,2]})"},
                             {"ValidUTF8", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]",
                              "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]"},
                             {"StrayByte",
                              "[\"a\xff"
                              "b\"]",
                              "[\"a\xEF\xBF\xBD"
                              "b\"]"},
                             {"CutSequence", "[\"\xe2\x82\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
                             {"Overlong", "[\"\xc0\xaf\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
                             {"ByteOutsideString", "[\xff]", "[\xff]"},
                             {"WholePair", R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
                             {"LoneHigh", R"(["\ud83dx"])", R"(["\ufffdx"])"},
                             {"LoneLow", R"(["\ude00"])", R"(["\ufffd"])"},
                             {"HighThenOtherEscape", R"(["\ud83d\u0041"])", R"(["\ufffd\u0041"])"},
                             {"TwoHighs", R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
                             {"UpperCaseHex", R"(["\uD83D"])", R"(["\ufffd"])"},
                             {"OtherEscapes", R"(["\\ud83d\n\u00e9"])", R"(["\\ud83d\n\u00e9"])"},
                             {"EscapedQuoteThenByte", "[\"\\\"\xff\"]", "[\"\\\"\xEF\xBF\xBD\"]"},
                             {"CutEscape", R"(["\ud8)", R"(["\ud8)"},
                         }),
                         [](const auto& info) { return info.param.name; });

class WidenHugeIntegersTest : public testing::TestWithParam<RepairCase> {};

// Integer literals beyond both int64 and uint64 get a ".0" fraction; those that fit,
// numbers that already have a fraction or an exponent, and digits inside strings stay.
TEST_P(WidenHugeIntegersTest, Widens) { EXPECT_EQ(WidenHugeIntegers(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Table, WidenHugeIntegersTest,
    testing::ValuesIn(std::vector<RepairCase>{
        {"Small", "[1,-2,30]", "[1,-2,30]"},
        {"Uint64Max", "[18446744073709551615]", "[18446744073709551615]"},
        {"BeyondUint64", "[18446744073709551616]", "[18446744073709551616.0]"},
        {"Int64Min", "[-9223372036854775808]", "[-9223372036854775808]"},
        {"BelowInt64", "[-9223372036854775809]", "[-9223372036854775809.0]"},
        {"Huge", R"({"id":123456789012345678901234567890})", R"({"id":123456789012345678901234567890.0})"},
        {"HugeWithFraction", "[123456789012345678901234567890.5]", "[123456789012345678901234567890.5]"},
        {"HugeWithExponent", "[123456789012345678901234567890e2]", "[123456789012345678901234567890e2]"},
        {"InString", R"(["123456789012345678901234567890"])", R"(["123456789012345678901234567890"])"},
        {"AfterEscapedQuote", R"(["a\"1",123456789012345678901234567890])",
         R"(["a\"1",123456789012345678901234567890.0])"},
    }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::json
