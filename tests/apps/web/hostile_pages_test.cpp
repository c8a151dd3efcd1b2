/*
 * These tests send hostile input to the console through the fixture's Get and Send and search the
 * answer body for text that must not be there. One group requests static paths that try to climb
 * out of their directory. The other plants tagged markup, either in an answer programmed with
 * platform.Answer before the request or in the visitor's own query, and passes the page to
 * expectEscaped. That check only looks for raw fragments, so a page that dropped the value would
 * pass it; several tests therefore also require the tag to appear.
 */
#include "apps/web/routes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/console_fixture.h"

namespace orvanta::app {
namespace {

using testsupport::CannedAnswer;
using testsupport::ConsoleTest;
using testsupport::kHtmx;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// ConsoleTest already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base. Each parameter is one request target.
class StaticTraversalTest : public ConsoleTest, public testing::WithParamInterface<std::string> {};

// No spelling of a way out of /static/ reaches a file outside the embedded static tree:
// neither the templates beside it nor anything on the disk.
TEST_P(StaticTraversalTest, StaysInsideStaticTree) {
  auto res = Get(GetParam());
  // Status 0 means that no answer came. Without this check a failed exchange with an empty body
  // would satisfy every test below.
  EXPECT_NE(res.status, 0) << res.error;
  // "{{" occurs in template source, so finding it means an unrendered template was served.
  EXPECT_FALSE(contains(res.body, "{{")) << res.status << " " << res.body.substr(0, 200);
  // This text marks the content of /etc/passwd, the next one that of CMakeLists.txt.
  EXPECT_FALSE(contains(res.body, "root:")) << res.body.substr(0, 200);
  EXPECT_FALSE(contains(res.body, "cmake_minimum_required")) << res.body.substr(0, 200);
  // Any status is accepted, and an error answer may carry an HTML page of its own. Only a 200 with
  // a page in it shows that the path led to a template.
  if (res.status == 200) {
    EXPECT_FALSE(contains(res.body, "<html")) << GetParam();
  }
}

// The spellings differ in what must be decoded to reach "..": %2e is a dot and %5c a backslash,
// %252e becomes a dot only after two decodings, and %c0%ae and %e0%80%ae are overlong UTF-8 forms
// of a dot.
INSTANTIATE_TEST_SUITE_P(Table, StaticTraversalTest,
                         testing::ValuesIn(std::vector<std::string>{
                             "/static/../templates/layout.html",
                             "/static/%2e%2e/templates/layout.html",
                             "/static/%2E%2E%2Ftemplates%2Flayout.html",
                             "/static/..%2ftemplates/layout.html",
                             "/static/..%5ctemplates%5clayout.html",
                             "/static/..\\templates\\layout.html",
                             "/static/%252e%252e/templates/layout.html",
                             "/static/%c0%ae%c0%ae/templates/layout.html",
                             "/static/%e0%80%ae%e0%80%ae/templates/layout.html",
                             "/static/.%2e/templates/layout.html",
                             "/static/..;/templates/layout.html",
                             "/static//../templates/layout.html",
                             "/static/css/../../templates/layout.html",
                             "/static/./../templates/layout.html",
                             "/static/%00/../templates/layout.html",
                             "/static/../../../../../../etc/passwd",
                             "/static/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                             "/static/..%2f..%2f..%2f..%2fetc%2fpasswd",
                             "/static/../../CMakeLists.txt",
                             "/static/%2e%2e%2f%2e%2e%2fCMakeLists.txt",
                             "/static/templates/../../templates/login.html",
                             "/static/..",
                             "/static/%2e%2e",
                         }),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the path itself cannot serve. The index is used instead:
                           // the fourth target is Case3, and inserting a row renames those after
                           // it.
                           std::string name = "Case" + std::to_string(info.index);
                           return name;
                         });

// kMarkup is a value a platform (or a visitor) could send; {tag} makes it unique per field.
std::string hostile(const std::string& tag) { return "<i id=" + tag + ">\"" + tag + "'" + tag + "&" + tag; }
// hostileJSON is the same text as a JSON string body (quote escaped).
std::string hostileJSON(const std::string& tag) { return "<i id=" + tag + ">\\\"" + tag + "'" + tag + "&" + tag; }

// expectEscaped checks that the value tagged tag is nowhere printed raw in body.
void expectEscaped(const std::string& body, const std::string& tag) {
  // For the tag num the raw value is <i id=num>"num'num&num, and the four checks look for <i
  // id=num, "num', 'num& and &num in turn.
  EXPECT_FALSE(contains(body, "<i id=" + tag)) << tag << " in " << body;
  EXPECT_FALSE(contains(body, "\"" + tag + "'")) << tag << " in " << body;
  EXPECT_FALSE(contains(body, "'" + tag + "&")) << tag << " in " << body;
  // An escaped ampersand gives &amp;num, which does not match. A tag must not begin like an entity
  // name: lt would match every &lt; on the page.
  EXPECT_FALSE(contains(body, "&" + tag)) << tag << " in " << body;
}

class HostileValueTest : public ConsoleTest {
 protected:
  // Runs after the ConsoleTest base is built and before the test body, so answers programmed in a
  // test come after the sign-in.
  std::pair<std::string, std::string> cookie_ = SignedIn();
};

// Every invoice field the platform sends is printed escaped, the status word included.
TEST_F(HostileValueTest, InvoiceFields) {
  std::vector<std::string> tags = {"num", "cust", "job", "loc", "item", "st"};
  // hostileJSON supplies the inside of each JSON string; once parsed, \" is a plain quote and the
  // field equals hostile(tag).
  std::string body = R"({"data":{"id":5678,"invoiceNumber":")" + hostileJSON("num") + R"(","status":")" +
                     hostileJSON("st") + R"(","totalPrice":1,"customer":{"name":")" + hostileJSON("cust") +
                     R"("},"job":{"name":")" + hostileJSON("job") + R"("},"location":{"name":")" + hostileJSON("loc") +
                     R"("},"items":[{"description":")" + hostileJSON("item") + R"(","totalPrice":1}]}})";
  platform.Answer("GET", "/invoice/5678", {200, {}, body});
  auto res = Get("/invoices?search=5678", {cookie_, kHtmx});
  EXPECT_EQ(res.status, 200);
  for (const auto& tag : tags) expectEscaped(res.body, tag);
  EXPECT_TRUE(contains(res.body, "cust")) << res.body;
}

// Job names, custom names, reference numbers, customers, locations, addresses and tags
// are printed escaped.
TEST_F(HostileValueTest, JobFields) {
  // One job carries all eleven tagged texts, so a single request covers them; zip is the tag of
  // postalCode.
  std::string body = R"({"data":{"jobs":[{"id":1,"number":7,"name":")" + hostileJSON("jname") + R"(","customName":")" +
                     hostileJSON("cname") + R"(","refNumber":")" + hostileJSON("ref") + R"(","status":")" +
                     hostileJSON("jst") + R"(","customer":{"name":")" + hostileJSON("jcust") +
                     R"("},"tags":[{"name":")" + hostileJSON("tag") + R"("}],"location":{"name":")" +
                     hostileJSON("jloc") + R"(","address":{"street":")" + hostileJSON("street") + R"(","city":")" +
                     hostileJSON("city") + R"(","state":")" + hostileJSON("state") + R"(","postalCode":")" +
                     hostileJSON("zip") + R"("}}}]}})";
  platform.Answer("GET", "/job", {200, {}, body});
  auto res = Get("/jobs?status=open", {cookie_, kHtmx});
  EXPECT_EQ(res.status, 200);
  for (const auto& tag : {"jname", "cname", "ref", "jst", "jcust", "tag", "jloc", "street", "city", "state", "zip"}) {
    expectEscaped(res.body, tag);
  }
  EXPECT_TRUE(contains(res.body, "street")) << res.body;
}

// The platform's sign-in refusal text is printed escaped.
TEST_F(HostileValueTest, SignInErrorText) {
  // The body is plain text rather than JSON, hence hostile and not hostileJSON.
  platform.Answer("POST", "/auth", {401, {}, hostile("autherr")});
  auto res =
      Send("POST", "/login", {kHtmx, {"Content-Type", "application/x-www-form-urlencoded"}}, "email=a&password=b");
  expectEscaped(res.body, "autherr");
  EXPECT_TRUE(contains(res.body, "autherr"));
}

// The visitor's own search terms come back escaped, for invoices and for jobs.
TEST_F(HostileValueTest, SearchTerms) {
  // Both lists are empty, so the term can reach the page only from the request.
  platform.Answer("GET", "/invoice", {200, {}, R"({"data":{"invoices":[]}})"});
  platform.Answer("GET", "/job", {200, {}, R"({"data":{"jobs":[]}})"});
  // Decodes to the same text as hostile("term"). The ampersand has to be sent as %26, or it would
  // end the query parameter.
  const std::string term = "%3Ci%20id%3Dterm%3E%22term%27term%26term";
  auto invoices = Get("/invoices?search=" + term, {cookie_, kHtmx});
  expectEscaped(invoices.body, "term");
  EXPECT_TRUE(contains(invoices.body, "term")) << invoices.body;
  auto jobs = Get("/jobs?refNumber=" + term + "&name=" + term + "&tags=" + term, {cookie_, kHtmx});
  expectEscaped(jobs.body, "term");
  // Without kHtmx the search is an ordinary page load, so the term is also checked in the answer
  // given to a plain browser request.
  auto page = Get("/jobs?refNumber=" + term + "&name=" + term, {cookie_});
  expectEscaped(page.body, "term");
}

}  // namespace
}  // namespace orvanta::app
