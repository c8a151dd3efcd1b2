#include "internal/http/url.h"

#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <string>
#include <vector>

namespace orvanta::http {
namespace {

struct EscapeCase {
  std::string name;
  std::string in;
  std::string query;
  std::string segment;
  std::string path;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Only letters, digits and "-._~" stay; a query writes a blank as "+"; a path keeps "/" and sub-delimiters.
TEST_P(EscapeTest, Forms) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(QueryEscape(c.in), c.query);
  EXPECT_EQ(PathSegmentEscape(c.in), c.segment);
  EXPECT_EQ(PathEscape(c.in), c.path);
}

INSTANTIATE_TEST_SUITE_P(Table, EscapeTest,
                         ::testing::ValuesIn(std::vector<EscapeCase>{
                             {"Unreserved", "AZaz09-._~", "AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
                             {"Blank", "a b", "a+b", "a%20b", "a%20b"},
                             {"Slash", "a/b", "a%2Fb", "a%2Fb", "a/b"},
                             {"SubDelimiters", "$&+,:;=@", "%24%26%2B%2C%3A%3B%3D%40", "%24%26%2B%2C%3A%3B%3D%40",
                              "$&+,:;=@"},
                             {"QueryMarks", "?#%", "%3F%23%25", "%3F%23%25", "%3F%23%25"},
                             {"NonAscii", "caf\xc3\xa9", "caf%C3%A9", "caf%C3%A9", "caf%C3%A9"},
                             {"Controls", std::string("\0\n", 2), "%00%0A", "%00%0A", "%00%0A"},
                             {"Quotes", "\"'<>", "%22%27%3C%3E", "%22%27%3C%3E", "%22%27%3C%3E"},
                         }),
                         [](const auto& info) { return info.param.name; });

// Unescaping decodes escapes in either hex case, "+" only in queries, and refuses broken escapes.
TEST(UnescapeTest, Forms) {
  EXPECT_EQ(QueryUnescape("a+b%20c%2f%2F"), "a b c//");
  EXPECT_EQ(PathUnescape("a+b%20c"), "a+b c");
  EXPECT_EQ(QueryUnescape("%e2%82%ac"), "\xe2\x82\xac");
  for (std::string broken : {"%", "%2", "%zz", "a%g1", "%%"}) {
    EXPECT_FALSE(QueryUnescape(broken)) << broken;
    EXPECT_FALSE(PathUnescape(broken)) << broken;
  }
}

// Escaping and unescaping give back every byte string.
TEST(UnescapeTest, RoundTrip) {
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    std::string s(random() % 20, '\0');
    for (char& c : s) c = static_cast<char>(random() % 256);
    EXPECT_EQ(QueryUnescape(QueryEscape(s)), s);
    EXPECT_EQ(PathUnescape(PathSegmentEscape(s)), s);
    EXPECT_EQ(PathUnescape(PathEscape(s)), s);
  }
}

struct QueryCase {
  std::string name;
  std::string raw;
  Values want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
};

class ParseQueryTest : public ::testing::TestWithParam<QueryCase> {};

// Pairs split at "&" and at the first "=", decoded; empty, semicolon and broken pairs are skipped.
TEST_P(ParseQueryTest, Values) { EXPECT_EQ(ParseQuery(GetParam().raw), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, ParseQueryTest,
                         ::testing::ValuesIn(std::vector<QueryCase>{
                             {"Empty", "", {}},
                             {"One", "search=INV-1", {{"search", {"INV-1"}}}},
                             {"PlusAndEscapes", "q=a+b%26c", {{"q", {"a b&c"}}}},
                             {"EscapedKey", "due%5Bfrom%5D=1", {{"due[from]", {"1"}}}},
                             {"Repeated", "tag=a&tag=b&x=1", {{"tag", {"a", "b"}}, {"x", {"1"}}}},
                             {"FirstEqualsSplits", "a=b=c", {{"a", {"b=c"}}}},
                             {"NoEquals", "flag", {{"flag", {""}}}},
                             {"EmptyValue", "a=", {{"a", {""}}}},
                             {"EmptyPairs", "&&a=1&", {{"a", {"1"}}}},
                             {"SemicolonSkipped", "a=1;b=2&c=3", {{"c", {"3"}}}},
                             {"BrokenEscapeSkipped", "a=%zz&b=%41", {{"b", {"A"}}}},
                             {"BrokenKeySkipped", "%g=1&c=2", {{"c", {"2"}}}},
                         }),
                         [](const auto& info) { return info.param.name; });

// EncodeQuery writes keys in byte order and each key's values in order.
TEST(EncodeQueryTest, SortedAndEscaped) {
  Values v{{"status", {"void"}}, {"due to", {"a b", "c&d"}}, {"Zeta", {"1"}}, {"empty", {}}};
  EXPECT_EQ(EncodeQuery(v), "Zeta=1&due+to=a+b&due+to=c%26d&status=void");
  EXPECT_EQ(ParseQuery(EncodeQuery(v)).at("due to"), (std::vector<std::string>{"a b", "c&d"}));
  EXPECT_EQ(First(v, "due to"), "a b");
  EXPECT_EQ(First(v, "empty"), "");
  EXPECT_EQ(First(v, "none"), "");
}

}  // namespace
}  // namespace orvanta::http
