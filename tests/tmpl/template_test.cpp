/*
 * Tests a template engine from source text to output bytes: texts are parsed into a Set, the set
 * is finalized, and templates are executed by name against a Value. The finalized helper runs the
 * first two steps, and the order matters, since a set refuses to render before Finalize and
 * refuses new files after it. Table-driven suites cover rendering, syntax errors reported by
 * Parse, and values in HTML places that Finalize refuses, where the error surfaces at Execute.
 * Single tests cover naming, redefinition, calls between files, endless recursion and rendering
 * from several threads.
 */
#include "internal/tmpl/template.h"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::tmpl {
namespace {

using Map = Value::Map;
using List = Value::List;

// FieldRecord is a record with a fixed set of fields and, optionally, a text form.
class FieldRecord : public Record {
 public:
  // The transparent comparator std::less<> lets Field search with a string_view without building a
  // std::string. Leaving out text gives a record with no text form.
  explicit FieldRecord(std::map<std::string, Value, std::less<>> fields, std::optional<std::string> text = std::nullopt)
      : fields_(std::move(fields)), text_(std::move(text)) {}
  // A name that is not in fields_ gives nullopt, which makes rendering fail, as the
  // RecordWithoutField case expects. A map differs: a key it lacks prints as nothing.
  std::optional<Value> Field(std::string_view name) const override {
    auto it = fields_.find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> Text() const override { return text_; }
  std::string Describe(bool) const override { return "{record}"; }

 private:
  std::map<std::string, Value, std::less<>> fields_;
  std::optional<std::string> text_;
};

// Wraps the fields in a shared, read-only Record so that the case tables can write records inline
// and nest them, as RecordChain does.
Value record(std::map<std::string, Value, std::less<>> fields, std::optional<std::string> text = {}) {
  return Value(std::shared_ptr<const Record>(std::make_shared<FieldRecord>(std::move(fields), std::move(text))));
}

// finalized parses each (name, text) pair into one set and finalizes it.
Set finalized(const std::vector<std::pair<std::string, std::string>>& files) {
  Set s;
  for (const auto& [name, text] : files) {
    auto st = s.Parse(name, text);
    // EXPECT is used because a fatal ASSERT needs a function returning void, and this one returns
    // the set. The streamed text is evaluated on failure alone, so st.error() is not read after a
    // successful parse.
    EXPECT_TRUE(st.has_value()) << name << ": " << st.error().message;
  }
  // Finalize gives no result to check here. A template it refuses shows up later as a failed
  // Execute, which RefusedContextTest and MissingBlockFailsBeforeWriting depend on.
  s.Finalize();
  return s;
}

// One template text, its data and the expected output. With ok false, Execute must fail and want
// holds the part written before the error, so a failing case still checks exact bytes.
struct RenderCase {
  std::string name;
  std::string text;
  Value data;
  std::string want;
  bool ok = true;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }
};

class RenderTest : public testing::TestWithParam<RenderCase> {};

// Each template renders to exactly the wanted bytes; a failing one keeps what it wrote before the error.
TEST_P(RenderTest, Renders) {
  const RenderCase& c = GetParam();
  // The text is parsed under the name page.html, the name Execute asks for below; blocks defined
  // inside the text join the same set.
  Set s = finalized({{"page.html", c.text}});
  std::string out;
  auto st = s.Execute(out, "page.html", c.data);
  // The condition is needed because this check can also fail when rendering succeeds but the case
  // wanted an error; then there is no error to read a message from.
  EXPECT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().message);
  EXPECT_EQ(out, c.want);
}

// gtest builds test names from this, so a name must be unique within its table and made of letters
// and digits. The same name may return in another table, as Null does, because the prefixes
// differ.
std::string nameOf(const testing::TestParamInfo<RenderCase>& info) { return info.param.name; }

// Numbers print in a short form and then pass through escaping: 1.5e6 becomes 1.5e+06, and its
// plus sign becomes &#43;, while 100.0 prints as 100. Null, a missing key and steps taken on
// nothing print as empty without an error. A record prints its text form, which is escaped like
// other text.
INSTANTIATE_TEST_SUITE_P(Printing, RenderTest,
                         testing::ValuesIn(std::vector<RenderCase>{
                             {"WholeNumber", "{{.n}}", Map{{"n", 100.0}}, "100"},
                             {"Fraction", "{{.n}}", Map{{"n", 99.5}}, "99.5"},
                             {"Million", "${{.n}}", Map{{"n", 1.5e6}}, "$1.5e&#43;06"},
                             {"Small", "{{.n}}", Map{{"n", 1e-05}}, "1e-05"},
                             {"Integer", "{{.n}}", Map{{"n", 7}}, "7"},
                             {"FlagTrue", "{{.f}}", Map{{"f", true}}, "true"},
                             {"FlagFalse", "{{.f}}", Map{{"f", false}}, "false"},
                             {"Null", "[{{.n}}]", Map{{"n", nullptr}}, "[]"},
                             {"MissingKey", "[{{.gone}}]", Map{}, "[]"},
                             {"NothingAsData", "[{{.}}|{{.a.b}}]", Value(), "[|]"},
                             {"DotText", "<b>{{.}}</b>", Value("hi"), "<b>hi</b>"},
                             {"KeysAreExact", "[{{.Name}}]", Map{{"name", "x"}}, "[]"},
                             {"NestedMaps", "{{.a.b.c}}", Map{{"a", Map{{"b", Map{{"c", "deep"}}}}}}, "deep"},
                             {"StepOnNothing", "[{{.a.b.c}}]", Map{{"a", nullptr}}, "[]"},
                             {"RecordField", "{{.r.Name}}", Map{{"r", record({{"Name", "Ada"}})}}, "Ada"},
                             {"RecordTextForm", "{{.addr}}", Map{{"addr", record({}, "1 Main St, Springfield")}},
                              "1 Main St, Springfield"},
                             {"RecordChain", "{{.Location.Address}}",
                              record({{"Location", record({{"Address", record({}, "<here>")}})}}), "&lt;here&gt;"},
                             {"LiteralTextUnchanged", "  $x \"q\" 'a' +1\r\n\t", Value(), "  $x \"q\" 'a' +1\r\n\t"},
                         }),
                         nameOf);

// The explicit length 15 in ElementText keeps the NUL byte and the h after it, which a plain
// literal would cut off; the NUL comes out as the three UTF-8 bytes of U+FFFD. Both quote
// characters are escaped, so a value cannot end the attribute around it, whichever quote the
// template uses. Literal template text, such as the script body in TextAfterScript, is left as
// written.
INSTANTIATE_TEST_SUITE_P(Escaping, RenderTest,
                         testing::ValuesIn(std::vector<RenderCase>{
                             {"ElementText", "<p>{{.}}</p>", Value(std::string("a&b<c>d\"e'f+g\0h", 15)),
                              "<p>a&amp;b&lt;c&gt;d&#34;e&#39;f&#43;g\xEF\xBF\xBDh</p>"},
                             {"DoubleQuotedAttribute", "<p class=\"{{.}}\">", Value("x\" onclick=\"alert('1')"),
                              "<p class=\"x&#34; onclick=&#34;alert(&#39;1&#39;)\">"},
                             {"SingleQuotedAttribute", "<p title='{{.}}'>", Value("it's <b>"),
                              "<p title='it&#39;s &lt;b&gt;'>"},
                             {"HtmxAttributes", "<button hx-put=\"{{.a}}\" hx-confirm=\"{{.q}}\">",
                              Map{{"a", "/void-invoice/1"}, {"q", "Don't?"}},
                              "<button hx-put=\"/void-invoice/1\" hx-confirm=\"Don&#39;t?\">"},
                             {"TitleAndTextarea", "<title>{{.}}</title><textarea>{{.}}</textarea>", Value("<x>"),
                              "<title>&lt;x&gt;</title><textarea>&lt;x&gt;</textarea>"},
                             {"TextAfterScript", "<script>var a = 1 < 2;</script>{{.}}", Value("<i>"),
                              "<script>var a = 1 < 2;</script>&lt;i&gt;"},
                             {"ValueNeverBecomesMarkup", "{{.}}", Value("<script>alert(1)</script>"),
                              "&lt;script&gt;alert(1)&lt;/script&gt;"},
                         }),
                         nameOf);

// A removed comment takes its inner line breaks with it but not those around it, so MultiLine
// keeps two. Actions inside a comment may run, yet their text is dropped: AroundActions has a true
// condition and still gives ab. Within a quoted attribute value the same characters are ordinary
// text and stay.
INSTANTIATE_TEST_SUITE_P(Comments, RenderTest,
                         testing::ValuesIn(std::vector<RenderCase>{
                             {"Removed", "a<!-- Sidebar -->b", Value(), "ab"},
                             {"MultiLine", "a\r\n<!-- one\r\ntwo -->\r\nb", Value(), "a\r\n\r\nb"},
                             {"AroundActions", "a<!-- {{if .x}}yes{{else}}no{{end}} -->b", Map{{"x", true}}, "ab"},
                             {"TwoComments", "<!--1-->x<!--2-->y", Value(), "xy"},
                             {"NotInsideAttribute", "<p title=\"<!--k-->\">", Value(), "<p title=\"<!--k-->\">"},
                             {"InsideDefinedBlock", "{{define \"b\"}}p<!-- note -->q{{end}}{{template \"b\"}}", Value(),
                              "pq"},
                         }),
                         nameOf);

// Prints T or F, so that each Truth case shows which branch its value selects.
constexpr const char* kTruth = "{{if .v}}T{{else}}F{{end}}";

// Null, false, zero, empty text, empty lists and empty maps count as false. Truth does not look
// inside a value: the text "0" is true because it is not empty, and so is a list whose single
// element is nothing. A record is true even without fields, unlike an empty map.
INSTANTIATE_TEST_SUITE_P(Truth, RenderTest,
                         testing::ValuesIn(std::vector<RenderCase>{
                             {"Missing", kTruth, Map{}, "F"},
                             {"Null", kTruth, Map{{"v", nullptr}}, "F"},
                             {"False", kTruth, Map{{"v", false}}, "F"},
                             {"True", kTruth, Map{{"v", true}}, "T"},
                             {"Zero", kTruth, Map{{"v", 0.0}}, "F"},
                             {"IntegerZero", kTruth, Map{{"v", 0}}, "F"},
                             {"NonZero", kTruth, Map{{"v", 0.5}}, "T"},
                             {"EmptyText", kTruth, Map{{"v", ""}}, "F"},
                             {"Text", kTruth, Map{{"v", "0"}}, "T"},
                             {"EmptyList", kTruth, Map{{"v", List{}}}, "F"},
                             {"ListOfNothing", kTruth, Map{{"v", List{Value()}}}, "T"},
                             {"EmptyMap", kTruth, Map{{"v", Map{}}}, "F"},
                             {"Map", kTruth, Map{{"v", Map{{"a", 1}}}}, "T"},
                             {"RecordWithoutFields", kTruth, Map{{"v", record({})}}, "T"},
                         }),
                         nameOf);

// Has three conditions and a final else, so the printed letter tells which branch of the chain was
// taken.
constexpr const char* kChain = "{{if .a}}A{{else if .b}}B{{else if .c}}C{{else}}D{{end}}";

// ElseIfFirst and ElseIfSecond set two flags to show that the first true condition wins. The else
// branch of with keeps the outer data, which is how WithElse can print .t. A template call without
// an argument passes nothing, not the caller's data, so TemplateWithoutData gives empty <i></i>.
// Range accepts a list or nothing, but a map is an error, raised after the leading a was written.
INSTANTIATE_TEST_SUITE_P(
    Actions, RenderTest,
    testing::ValuesIn(std::vector<RenderCase>{
        {"IfWithoutElse", "[{{if .a}}yes{{end}}]", Map{}, "[]"},
        {"ElseIfFirst", kChain, Map{{"a", true}, {"b", true}}, "A"},
        {"ElseIfSecond", kChain, Map{{"b", true}, {"c", true}}, "B"},
        {"ElseIfThird", kChain, Map{{"c", "x"}}, "C"},
        {"ElseIfNone", kChain, Map{}, "D"},
        {"WithSwitchesData", "{{with .c}}<b>{{.name}}</b>{{end}}", Map{{"c", Map{{"name", "Acme"}}}}, "<b>Acme</b>"},
        {"WithEmptyMapSkips", "[{{with .c}}<b>{{.name}}</b>{{end}}]", Map{{"c", Map{}}}, "[]"},
        {"WithElse", "{{with .c}}yes{{else}}none {{.t}}{{end}}", Map{{"t", "here"}}, "none here"},
        {"RangeList", "<ul>{{range .items}}<li>{{.d}}</li>{{end}}</ul>",
         Map{{"items", List{Map{{"d", "one"}}, Map{{"d", "two"}}}}}, "<ul><li>one</li><li>two</li></ul>"},
        {"RangeEmptyElse", "{{range .items}}x{{else}}empty{{end}}", Map{{"items", List{}}}, "empty"},
        {"RangeNothingElse", "{{range .items}}x{{else}}empty{{end}}", Map{}, "empty"},
        {"RangeOverMapFails", "a{{range .m}}x{{end}}", Map{{"m", Map{{"k", 1}}}}, "a", false},
        {"RangeOfRecords", "{{range .}}{{.Name}};{{end}}", List{record({{"Name", "J1"}}), record({{"Name", "J2"}})},
         "J1;J2;"},
        {"TemplateWithData", "{{define \"item\"}}<i>{{.}}</i>{{end}}{{template \"item\" .x}}", Map{{"x", "v"}},
         "<i>v</i>"},
        {"TemplateWithoutData", "{{define \"item\"}}<i>{{.}}</i>{{end}}{{template \"item\"}}", Map{{"x", "v"}},
         "<i></i>"},
        {"TemplateWithDot", "{{define \"item\"}}{{.x}}{{end}}[{{template \"item\" .}}]", Map{{"x", "v"}}, "[v]"},
        {"SpacesInsideActions", "{{ if .a }}{{ .a }}{{ end }}", Map{{"a", "z"}}, "z"},
    }),
    nameOf);

// Stepping into text, a number, a list or a flag is an error, while stepping into null is not (see
// StepOnNothing). An error ends the whole rendering, not just the enclosing block:
// ErrorInsideIfStops writes a and b but neither c nor d, and ErrorInsideCallStops does not return
// to the caller's text.
INSTANTIATE_TEST_SUITE_P(Failures, RenderTest,
                         testing::ValuesIn(std::vector<RenderCase>{
                             {"StepOnTextKeepsPartial", "<p>Customer: {{.customer.name}}</p>",
                              Map{{"customer", "Acme"}}, "<p>Customer: ", false},
                             {"StepOnNumber", "a{{.n.x}}", Map{{"n", 1.0}}, "a", false},
                             {"StepOnList", "a{{.l.x}}", Map{{"l", List{}}}, "a", false},
                             {"StepOnFlag", "a{{.f.x}}", Map{{"f", true}}, "a", false},
                             {"RecordWithoutField", "a{{.r.Nope}}", Map{{"r", record({{"Name", "x"}})}}, "a", false},
                             {"ErrorInsideIfStops", "a{{if .x}}b{{.x.y}}c{{end}}d", Map{{"x", "t"}}, "ab", false},
                             {"ErrorInsideCallStops", "{{define \"b\"}}b{{.y.z}}{{end}}a{{template \"b\" .}}c",
                              Map{{"y", 1}}, "ab", false},
                         }),
                         nameOf);

// A step on text names the file, the template and the field chain in its error.
TEST(ExecuteTest, FieldErrorNamesPlace) {
  Set s = finalized({{"results.html", "{{define \"results\"}}\r\n<p>{{.customer.name}}</p>{{end}}"}});
  std::string out;
  auto st = s.Execute(out, "results", Map{{"customer", "Acme"}});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message,
            "template: results.html:2: executing \"results\" at <.customer.name>: can't evaluate field name in text");
}

// The root template and undefined names fail with their own messages and append nothing.
TEST(ExecuteTest, RootAndUndefinedWriteNothing) {
  Set s = finalized({{"a.html", "text"}});
  // Starts non-empty so that the check below catches both text added and text cleared by a failed
  // Execute.
  std::string out = "kept";
  auto root = s.Execute(out, "", Value());
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().message, "template: \"\" is an incomplete or empty template");
  auto missing = s.Execute(out, "nope.html", Value());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "template: \"nope.html\" is undefined");
  EXPECT_EQ(out, "kept");
  // The root template with the empty name exists in the set although it cannot be executed; Has
  // therefore does not promise that Execute will succeed.
  EXPECT_TRUE(s.Has(""));
  EXPECT_TRUE(s.Has("a.html"));
  EXPECT_FALSE(s.Has("nope.html"));
}

// A set must be finalized before it renders, and takes no more files afterwards.
TEST(ExecuteTest, FinalizeSeparatesParsingFromRendering) {
  Set s;
  ASSERT_TRUE(s.Parse("a.html", "x").has_value());
  std::string out;
  // The template is already parsed at this point, so the failure comes from the missing Finalize
  // and not from an unknown name.
  EXPECT_FALSE(s.Execute(out, "a.html", Value()).has_value());
  s.Finalize();
  EXPECT_FALSE(s.Parse("b.html", "y").has_value());
  // The refused Parse of b.html must leave the set usable, so a.html still renders.
  ASSERT_TRUE(s.Execute(out, "a.html", Value()).has_value());
  EXPECT_EQ(out, "x");
}

// A template that calls itself without end stops with an error instead of overflowing the stack.
TEST(ExecuteTest, EndlessRecursionFails) {
  // The call is unconditional and its target exists, so the set gives no ordinary way for the
  // recursion to end.
  Set s = finalized({{"a.html", "{{define \"loop\"}}x{{template \"loop\"}}{{end}}"}});
  std::string out;
  auto st = s.Execute(out, "loop", Value());
  ASSERT_FALSE(st.has_value());
  // Checks the reason as well as the failure; otherwise an undefined or refused template would
  // pass the test too.
  EXPECT_NE(st.error().message.find("maximum template depth"), std::string::npos);
}

// The file-named template holds the text outside define blocks; blocks become templates of their own.
TEST(NamespaceTest, FileAndBlocks) {
  // In a.html the block sits between two pieces of text, which must join as prepost with no trace
  // of the definition. The second file holds nothing but a definition.
  Set s = finalized({{"a.html", "pre{{define \"x\"}}<b>X</b>{{end}}post"}, {"only.html", "{{define \"y\"}}Y{{end}}"}});
  std::string out;
  ASSERT_TRUE(s.Execute(out, "a.html", Value()).has_value());
  EXPECT_EQ(out, "prepost");
  // Execute appends to out, so the string is cleared between renderings.
  out.clear();
  ASSERT_TRUE(s.Execute(out, "x", Value()).has_value());
  EXPECT_EQ(out, "<b>X</b>");
  out.clear();
  // A file with no text outside its blocks still gets a template of its own, which succeeds with
  // empty output instead of being reported as incomplete.
  ASSERT_TRUE(s.Execute(out, "only.html", Value()).has_value());
  EXPECT_EQ(out, "");
}

// A later definition replaces an earlier one, unless its body is only white space.
TEST(NamespaceTest, RedefinitionRule) {
  // Files are parsed in this order. For x, two replaces one, and the blank body in c.html then
  // changes nothing. For y there is no earlier definition, so its blank body is kept and renders
  // as two spaces.
  Set s = finalized({
      {"a.html", "{{define \"x\"}}one{{end}}"},
      {"b.html", "{{define \"x\"}}two{{end}}"},
      {"c.html", "{{define \"x\"}} \r\n\t{{end}}"},
      {"d.html", "{{define \"y\"}}  {{end}}"},
  });
  std::string out;
  ASSERT_TRUE(s.Execute(out, "x", Value()).has_value());
  EXPECT_EQ(out, "two");
  out.clear();
  ASSERT_TRUE(s.Execute(out, "y", Value()).has_value());
  EXPECT_EQ(out, "  ");
}

// A block from one file is reachable from a template of another, whatever the parse order.
TEST(NamespaceTest, CallsCrossFiles) {
  // The layout is parsed before the file that defines content, so Parse must accept a call to a
  // name it does not know yet; the check has to wait for Finalize.
  Set s = finalized({{"layout.html", "<main>{{template \"content\" .}}</main>"},
                     {"dash.html", "{{define \"content\"}}<h2>{{.t}}</h2>{{end}}"}});
  std::string out;
  ASSERT_TRUE(s.Execute(out, "layout.html", Map{{"t", "Hi"}}).has_value());
  EXPECT_EQ(out, "<main><h2>Hi</h2></main>");
}

// A layout that calls a block the set lacks fails at Finalize: rendering it writes nothing.
TEST(NamespaceTest, MissingBlockFailsBeforeWriting) {
  Set s = finalized({{"layout.html", "<html>\r\n<body>{{template \"content\" .}}</body></html>"},
                     {"outer.html", "<div>{{template \"layout.html\"}}</div>"},
                     {"fine.html", "fine"}});
  std::string out;
  auto st = s.Execute(out, "layout.html", Value());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "template: layout.html:2: no such template \"content\"");
  // Without the check at Finalize, the opening <html> text would already have been written when
  // the call failed.
  EXPECT_EQ(out, "");
  // The failure spreads to callers, and leaves unrelated templates alone.
  EXPECT_FALSE(s.Execute(out, "outer.html", Value()).has_value());
  EXPECT_EQ(out, "");
  EXPECT_TRUE(s.Execute(out, "fine.html", Value()).has_value());
  EXPECT_EQ(out, "fine");
}

// A text that Parse must reject. The whole message is compared, so a change to the wording or the
// line count of an error needs a change here.
struct ParseErrorCase {
  std::string name;
  std::string text;
  std::string want;  // the whole message
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const ParseErrorCase& c, std::ostream* os) { *os << c.name; }
};

class ParseErrorTest : public testing::TestWithParam<ParseErrorCase> {};

// Syntax errors are refused at Parse with the file and line of the fault.
TEST_P(ParseErrorTest, Refused) {
  Set s;
  auto st = s.Parse("page.html", GetParam().text);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, GetParam().want);
  // A refused file must not leave a template behind under its name.
  EXPECT_FALSE(s.Has("page.html"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseErrorTest,
    testing::ValuesIn(std::vector<ParseErrorCase>{
        {"UnclosedAction", "a\r\n{{.x}", "template: page.html:2: unclosed action"},
        {"BraceInOperand", "{{.x}<p>}}", "template: page.html:1: unexpected \"}\" in operand"},
        {"StrayBrace", "{{ } }}", "template: page.html:1: unexpected \"}\" in action"},
        {"TwoOperands", "\n\n{{.x .y}}", "template: page.html:3: unexpected \".y\" in command"},
        {"IfWithoutEnd", "{{if .x}}a", "template: page.html:1: unexpected EOF: {{if}} has no {{end}}"},
        {"StrayEnd", "a\n{{end}}", "template: page.html:2: unexpected {{end}}"},
        {"StrayElse", "{{else}}", "template: page.html:1: unexpected {{else}}"},
        {"ElseIfInWith", "{{with .x}}{{else if .y}}{{end}}", "template: page.html:1: unexpected {{else}} in with"},
        {"TwoElses", "{{if .x}}{{else}}{{else}}{{end}}", "template: page.html:1: unexpected {{else}} in if"},
        {"NestedDefine", "{{define \"a\"}}{{define \"b\"}}{{end}}{{end}}",
         "template: page.html:1: define may stand only at the top level of a file"},
        {"DefineInsideIf", "{{if .x}}{{define \"b\"}}{{end}}{{end}}",
         "template: page.html:1: define may stand only at the top level of a file"},
        {"UnknownWord", "{{printf .x}}", "template: page.html:1: function \"printf\" not defined"},
        {"IfWithoutValue", "{{if}}{{end}}", "template: page.html:1: missing value for if"},
        {"TemplateWithoutName", "{{template content}}", "template: page.html:1: template needs a quoted template name"},
        {"EmptyAction", "{{ }}", "template: page.html:1: missing value for command"},
        {"TrimMarker", "{{- .x}}", "template: page.html:1: unexpected \"-\" in action"},
        {"BadChain", "{{.a.}}", "template: page.html:1: bad field chain"},
    }),
    [](const auto& info) { return info.param.name; });

// A template whose syntax Parse accepts but which Finalize must refuse. Only part of the message
// is compared, so these cases fix the reason but not the line or the surrounding words.
struct RefusedCase {
  std::string name;
  std::string text;
  std::string want;  // a part of the message
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedContextTest : public testing::TestWithParam<RefusedCase> {};

// A value where HTML escaping does not keep it inert is refused at Finalize; the template then renders nothing.
TEST_P(RefusedContextTest, FailsClosed) {
  Set s = finalized({{"page.html", GetParam().text}});
  std::string out;
  // This value contains none of the characters that escaping replaces, so it would reach a URL
  // attribute unchanged. That is why such places are refused outright instead of being escaped.
  auto st = s.Execute(out, "page.html", Map{{"x", "javascript:alert(1)"}});
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message.find("template: page.html:"), std::string::npos) << st.error().message;
  EXPECT_NE(st.error().message.find(GetParam().want), std::string::npos) << st.error().message;
  // Nothing may be written, not even the harmless text before the refused action, such as the
  // leading ok in TagName. Errors met while rendering differ, since they keep the partial output.
  EXPECT_EQ(out, "");
}

// The cases follow the place where the value would land: tag and attribute names, unquoted values,
// special attributes, script, style and comments. Printing inside a comment is refused although an
// if with plain text there is accepted. Branches and loops must end in the context they began in,
// because the text after them is shared by both outcomes. EndsInsideTag has no action at all, and
// CallsRefusedBlock is refused for the block it calls.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedContextTest,
    testing::ValuesIn(std::vector<RefusedCase>{
        {"TagName", "ok<{{.x}}>", "action inside a tag name"},
        {"EndTagOpening", "<p>a</{{.x}}>", "action inside a tag name"},
        {"CommentOpening", "a<!-{{.x}}", "action inside a tag name"},
        {"PartialEndTagOfTitle", "<title>a</titl{{.x}}</title>", "action inside a tag name"},
        {"InsideTag", "<p {{.x}}>", "cannot print {{.x}} inside a tag, outside any attribute value"},
        {"InsideTagName", "ok<di{{.x}}>", "action inside a tag name"},
        {"AttributeName", "<p {{.x}}=\"1\">", "outside any attribute value"},
        {"UnquotedAttribute", "<p class={{.x}}>", "an unquoted attribute value"},
        {"Href", "<a href=\"{{.x}}\">", "a URL attribute value"},
        {"Src", "<img src='{{.x}}'>", "a URL attribute value"},
        {"DataUrl", "<div data-url=\"{{.x}}\">", "a URL attribute value"},
        {"Onclick", "<p onclick=\"{{.x}}\">", "an event handler attribute value"},
        {"HtmxOn", "<button hx-on:click=\"{{.x}}\">", "an event handler attribute value"},
        {"StyleAttribute", "<p style=\"{{.x}}\">", "a style attribute value"},
        {"Srcset", "<img srcset=\"{{.x}}\">", "a srcset attribute value"},
        {"Script", "<script>var a = \"{{.x}}\";</script>", "inside <script> text"},
        {"ScriptWithAttributes", "<SCRIPT type=\"text/javascript\">{{.x}}</SCRIPT>", "inside <script> text"},
        {"StyleElement", "<style>p { color: {{.x}} }</style>", "inside <style> text"},
        {"Comment", "<!-- {{.x}} -->", "inside an HTML comment"},
        {"CallInsideAttribute", "{{define \"c\"}}v{{end}}<p class=\"{{template \"c\"}}\">",
         "{{template \"c\"}} inside"},
        {"BranchChangesContext", "{{if .x}}<p class=\"{{end}}\">", "{{if}} branch ends inside"},
        {"RangeChangesContext", "{{range .x}}<p {{end}}>", "{{range}} branch ends inside"},
        {"EndsInsideTag", "<p class=\"", "ends inside a quoted attribute value"},
        {"CallsRefusedBlock", "{{define \"bad\"}}<a href=\"{{.}}\">{{end}}ok{{template \"bad\" .x}}",
         "a URL attribute value"},
    }),
    [](const auto& info) { return info.param.name; });

// ParseFile names the template after the file's base name, whichever separator comes last.
TEST(ParseFileTest, NamedAfterBaseName) {
  // The mixed paths matter most: a\b/c.html and a/b\c.html both give c.html, so neither separator
  // may take precedence over the other. A path without a separator is the name itself.
  const std::pair<std::string, std::string> cases[] = {
      {"templates/partials/users.html", "users.html"},
      {"templates\\layout.html", "layout.html"},
      {"a\\b/c.html", "c.html"},
      {"a/b\\c.html", "c.html"},
      {"plain.html", "plain.html"},
  };
  for (const auto& [path, name] : cases) {
    // A new set is needed for each path, because a finalized set takes no more files and two of
    // the paths share the name c.html.
    Set s;
    // The text is passed in along with the path, and the output below must equal it, so these
    // paths need not exist on disk.
    ASSERT_TRUE(s.ParseFile(path, "x")) << path;
    s.Finalize();
    std::string out;
    EXPECT_TRUE(s.Execute(out, name, Value())) << path;
    EXPECT_EQ(out, "x") << path;
  }
}

// Many threads rendering from one finalized set all get the complete, same answer.
TEST(ConcurrencyTest, ParallelExecuteGivesSameBytes) {
  // Combines range, with, and a call to a block from another file, so the threads share several
  // templates and not just one.
  Set s = finalized({
      {"layout.html", "<ul>{{range .items}}{{template \"row\" .}}{{end}}</ul>{{with .c}}<p>{{.name}}</p>{{end}}"},
      {"row.html", "{{define \"row\"}}<li class=\"{{.cls}}\">{{.d}} - ${{.p}}</li>{{end}}"},
  });
  // The items contain characters that need escaping and fractional prices. For i = 3 the row is
  // <li class="c&#39;3">item &lt;3&gt; - $4.5</li>.
  List items;
  for (int i = 0; i < 50; ++i)
    items.push_back(Map{{"d", "item <" + std::to_string(i) + ">"}, {"p", i * 1.5}, {"cls", "c'" + std::to_string(i)}});
  Value data = Map{{"items", items}, {"c", Map{{"name", "Acme & Co"}}}};
  // Rendered once before the threads start, this is the answer they must all reproduce.
  std::string want;
  ASSERT_TRUE(s.Execute(want, "layout.html", data).has_value());

  std::vector<std::thread> threads;
  // One counter per thread, sized up front, so the increments touch separate elements and need no
  // lock.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the rest
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each rendering gets its own string, since Execute appends; the set and the data are the
        // shared parts, read by 8 threads 200 times each.
        std::string out;
        if (!s.Execute(out, "layout.html", data) || out != want) ++mismatches[t];
      }
    });
  }
  // Joining first makes the counters complete and safe to read, and keeps the gtest checks on the
  // main thread.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace orvanta::tmpl
