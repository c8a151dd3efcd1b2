#include "internal/json/json_reader.h"

#include <gtest/gtest.h>

#include <ostream>

#include <thread>
#include <vector>

namespace orvanta::json {
namespace {

// Every JSON kind lands in its loose counterpart, every number as a double.
TEST(ParseTest, KindsAndNumbers) {
  auto v = Parse(R"( {"id":1234,"price":99.5,"big":18446744073709551615,"neg":-7,"ok":true,
                     "no":false,"none":null,"name":"x\u00e9\n","items":[1,"a",null,{}]} )");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(Describe(*v),
            "map[big:1.8446744073709552e+19 id:1234 items:[1 a <nil> map[]] name:xé\n neg:-7 no:false "
            "none:<nil> ok:true price:99.5]");
  ASSERT_NE(v->Lookup("id")->AsNumber(), nullptr);
  EXPECT_EQ(v->Lookup("none")->kind(), Value::Kind::Null);
}

// A key that appears twice keeps its last value.
TEST(ParseTest, DuplicateKeyLastWins) {
  auto v = Parse(R"({"a":1,"a":{"b":2}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(Describe(*v), "map[a:map[b:2]]");
}

// Integers beyond 64 bits still read as numbers, as every other number does.
TEST(ParseTest, IntegersBeyondSixtyFourBits) {
  auto v = Parse(R"(["x 123456789012345678901234567890", 123456789012345678901234567890, -9223372036854775809, 7])");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(Describe(*v), "[x 123456789012345678901234567890 1.2345678901234568e+29 -9.223372036854776e+18 7]");
}

struct RepairCase {
  std::string name;
  std::string text;
  std::string want;  // Describe of the value read
  friend void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }
};

class ParseRepairsTest : public testing::TestWithParam<RepairCase> {};

// Inside texts, a byte that starts no well-formed UTF-8 sequence and an escape of half a
// surrogate pair read as U+FFFD instead of failing the whole document.
TEST_P(ParseRepairsTest, ReadsAsReplacement) {
  auto v = Parse(GetParam().text);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(Describe(*v), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseRepairsTest,
    testing::ValuesIn(std::vector<RepairCase>{
        {"StrayByte",
         "[\"a\xff"
         "b\"]",
         "[a\uFFFDb]"},
        {"OverlongBlank", "[\"\xC0\xA0\"]", "[\uFFFD\uFFFD]"},
        {"CutSequence", "[\"\xE2\x82\"]", "[\uFFFD\uFFFD]"},
        {"LoneHighHalf", R"(["x\ud800y"])", "[x\uFFFDy]"},
        {"LoneLowHalf", R"(["\udc00"])", "[\uFFFD]"},
        {"HighHalfThenOther", R"(["\ud800\u0041"])", "[\uFFFDA]"},
        {"WholePairKept", R"(["\ud800", "\ud83d\ude00"])", "[\uFFFD \U0001F600]"},
        {"EscapedBackslash", R"(["\\ud800", "\ud800"])", "[\\ud800 \uFFFD]"},
        {"InKey", "{\"k\xff\":1}", "map[k\uFFFD:1]"},
        {"WithHugeInteger", "[\"\xff\", 123456789012345678901234567890]", "[\uFFFD 1.2345678901234568e+29]"},
        {"HugeIntegerFirst", "[123456789012345678901234567890, \"\\ud800\"]", "[1.2345678901234568e+29 \uFFFD]"},
    }),
    [](const auto& info) { return info.param.name; });

struct BadCase {
  std::string name;
  std::string text;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class ParseRejectsTest : public testing::TestWithParam<BadCase> {};

// Text that is not exactly one JSON value fails with a lower-case decoder message.
TEST_P(ParseRejectsTest, FailsWithMessage) {
  auto v = Parse(GetParam().text);
  ASSERT_FALSE(v);
  ASSERT_FALSE(v.error().message.empty());
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(v.error().message[0]))) << v.error().message;
}

INSTANTIATE_TEST_SUITE_P(Table, ParseRejectsTest,
                         testing::ValuesIn(std::vector<BadCase>{
                             {"Empty", ""},
                             {"Blank", "  \n"},
                             {"TwoValues", "1 2"},
                             {"TrailingGarbage", "{} x"},
                             {"CutOff", R"({"data":[1,)"},
                             {"BadAtom", "nul"},
                             {"HugeExponent", "1e400"},
                             {"HtmlPage", "<html>"},
                             {"StrayByteOutsideText", "[1,\xff]"},
                             {"BrokenTextAndControlByte", "[\"\\ud800\x01\"]"},
                         }),
                         [](const auto& info) { return info.param.name; });

// Parsing on many threads at once gives each thread its own correct result.
TEST(ParseTest, ParallelThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &results] {
      for (int i = 0; i < 200; ++i) {
        auto v = Parse("{\"n\":" + std::to_string(t * 1000 + i) + "}");
        if (!v) return;
        results[t] = Describe(*v);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(results[t], "map[n:" + std::to_string(t * 1000 + 199) + "]");
}

// A document larger than what a thread keeps between parses is read whole, and the next
// small one still parses.
TEST(ParseTest, LargeDocumentThenSmall) {
  std::string big = "[";
  for (int i = 0; i < 400000; ++i) big += (i ? ",\"" : "\"") + std::string(20, 'a') + "\"";
  big += "]";
  auto v = Parse(big);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->AsList()->size(), 400000u);
  auto small = Parse("[1]");
  ASSERT_TRUE(small);
  EXPECT_EQ(Describe(*small), "[1]");
}

}  // namespace
}  // namespace orvanta::json
