// Fuzzes the template parser and renderer. The input is template text, optionally
// followed by "\n---\n" and JSON data to render it with; any template parses or
// fails cleanly, and renders or fails cleanly. Separately, the input as hostile data
// in a page of fixed markup never adds markup or breaks out of an attribute.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/json/json_reader.h"
#include "internal/tmpl/template.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

const orvanta::tmpl::Set& fixedPage() {
  static const orvanta::tmpl::Set* set = [] {
    auto* s = new orvanta::tmpl::Set();
    auto st = s->Parse("page",
                       "<p title=\"{{.Title}}\" data-x='{{.Title}}'>{{.Text}}</p>"
                       "<a href=\"/invoices\">{{range .Items}}<i>{{.}}</i>{{end}}</a>");
    FUZZ_CHECK(st.has_value());
    s->Finalize();
    return s;
  }();
  return *set;
}

std::size_t count(std::string_view s, char c) {
  std::size_t n = 0;
  for (char ch : s) n += ch == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string_view text = input;
  orvanta::Value value(orvanta::Value::Map{{"A", "<script>alert(1)</script>"}, {"B", "\"'&"}});
  if (std::size_t sep = input.find("\n---\n"); sep != std::string_view::npos) {
    text = input.substr(0, sep);
    if (auto parsed = orvanta::json::Parse(input.substr(sep + 5))) value = *parsed;
  }
  orvanta::tmpl::Set set;
  if (set.Parse("t", text)) {
    set.Finalize();
    std::string out;
    (void)set.Execute(out, "t", value);
  }

  orvanta::Value hostile(orvanta::Value::Map{{"Title", std::string(input)},
                                             {"Text", std::string(input)},
                                             {"Items", orvanta::Value::List{std::string(input), std::string(input)}}});
  std::string page;
  orvanta::Status rendered = fixedPage().Execute(page, "page", hostile);
  if (!rendered) std::fprintf(stderr, "render: %s\n", rendered.error().message.c_str());
  FUZZ_CHECK(rendered.has_value());
  // The fixed markup holds 8 '<', 8 '>', 4 '"' and 2 '\'' (two items); data may add none.
  FUZZ_CHECK(count(page, '<') == 8);
  FUZZ_CHECK(count(page, '>') == 8);
  FUZZ_CHECK(count(page, '"') == 4);
  FUZZ_CHECK(count(page, '\'') == 2);
  return 0;
}
