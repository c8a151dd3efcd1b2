/*
 * Checks how header names are brought to one spelling and how HeaderMap stores, finds, replaces
 * and removes fields. The map test is a single sequence in which later expectations depend on the
 * earlier Add, Set and Del calls.
 */
#include "internal/http/header_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::http {
namespace {

struct KeyCase {
  std::string name;
  std::string in;
  std::string want;
};

class CanonicalHeaderKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Letters after a hyphen and at the start are upper case, the rest lower; non-tokens stay.
TEST_P(CanonicalHeaderKeyTest, Canonical) { EXPECT_EQ(CanonicalHeaderKey(GetParam().in), GetParam().want); }

// Only a hyphen starts a new part, so "user_agent" becomes "User_agent". In "x-1st-try" the digit
// takes the first place of its part, which leaves the s lower case. A name with a blank, colon or
// non-ASCII byte is returned whole and unchanged.
INSTANTIATE_TEST_SUITE_P(Table, CanonicalHeaderKeyTest,
                         ::testing::ValuesIn(std::vector<KeyCase>{
                             {"HtmxRedirect", "hx-redirect", "Hx-Redirect"},
                             {"HtmxRequest", "HX-REQUEST", "Hx-Request"},
                             {"ContentType", "content-type", "Content-Type"},
                             {"Already", "Set-Cookie", "Set-Cookie"},
                             {"Digits", "x-1st-try", "X-1st-Try"},
                             {"DoubleHyphen", "a--b", "A--B"},
                             {"TrailingHyphen", "x-", "X-"},
                             {"Underscore", "user_agent", "User_agent"},
                             {"BlankStays", "content type", "content type"},
                             {"ColonStays", "bad:name", "bad:name"},
                             {"NonAsciiStays", "caf\xc3\xa9", "caf\xc3\xa9"},
                             {"Empty", "", ""},
                         }),
                         [](const auto& info) { return info.param.name; });

// Fields are matched without regard to case and kept in arrival order.
TEST(HeaderMapTest, CaseBlindMultiValued) {
  HeaderMap h;
  h.Add("set-cookie", "a=1");
  h.Add("X-Other", "x");
  h.Add("SET-COOKIE", "b=2");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(*h.Get("set-COOKIE"), "a=1");
  // The name is stored in canonical spelling, not as it was passed to Add.
  EXPECT_EQ(h.Fields()[0].first, "Set-Cookie");
  EXPECT_EQ(h.Value("missing"), "");
  // Get tells a missing field by a null pointer, whereas Value gives an empty string.
  EXPECT_EQ(h.Get("missing"), nullptr);

  h.Set("Set-cookie", "c=3");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string_view>{"c=3"}));
  // Set removed both earlier values and left one, so three fields became two.
  EXPECT_EQ(h.Fields().size(), 2u);

  h.Del("x-other");
  EXPECT_FALSE(h.Has("X-Other"));
  EXPECT_TRUE(h.Has("set-cookie"));
}

}  // namespace
}  // namespace orvanta::http
