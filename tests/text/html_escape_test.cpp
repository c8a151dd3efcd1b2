#include "internal/text/html_escape.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orvanta::html {
namespace {

struct EscapeCase {
  std::string name;
  std::string in;
  std::string markup;         // Escape with Escaping::Markup
  std::string templateValue;  // Escape with Escaping::TemplateValue
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

// The markup set replaces & < > " ' only; the template set also '+' and NUL; every other
// byte, UTF-8 and control characters included, passes as it is.
TEST_P(EscapeTest, BothSets) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(Escape(c.in), c.markup);
  EXPECT_EQ(Escape(c.in, Escaping::Markup), c.markup);
  EXPECT_EQ(Escape(c.in, Escaping::TemplateValue), c.templateValue);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeTest,
    testing::ValuesIn(std::vector<EscapeCase>{
        {"Empty", "", "", ""},
        {"Plain", "plain text", "plain text", "plain text"},
        {"EverySpecial", std::string("&<>\"'+\0z", 8), std::string("&amp;&lt;&gt;&#34;&#39;+\0z", 26),
         "&amp;&lt;&gt;&#34;&#39;&#43;\xEF\xBF\xBDz"},
        {"AlreadyEscaped", "&amp;", "&amp;amp;", "&amp;amp;"},
        {"SpecialAtEnds", "<a>", "&lt;a&gt;", "&lt;a&gt;"},
        {"Utf8AndControls", "caf\xC3\xA9\t\x01\x7F\xFF", "caf\xC3\xA9\t\x01\x7F\xFF", "caf\xC3\xA9\t\x01\x7F\xFF"},
        {"Runs", "a+b=c&&d", "a+b=c&amp;&amp;d", "a&#43;b=c&amp;&amp;d"},
    }),
    [](const auto& info) { return info.param.name; });

// AppendEscaped adds to what out already holds.
TEST(AppendEscapedTest, Appends) {
  std::string out = "<kept>";
  AppendEscaped(out, "<x+y>", Escaping::TemplateValue);
  EXPECT_EQ(out, "<kept>&lt;x&#43;y&gt;");
}

}  // namespace
}  // namespace orvanta::html
