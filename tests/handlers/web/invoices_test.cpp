#include "internal/handlers/web/invoices.h"

#include <gtest/gtest.h>

#include <ostream>

#include "internal/api/api.h"
#include "internal/api/platform_client.h"
#include "internal/http/buffered_response.h"
#include "internal/tmpl/template.h"
#include "tests/support/console_fixture.h"
#include "tests/support/log_capture.h"

namespace orvanta::handlers::web {
namespace {

using testsupport::CannedAnswer;
using testsupport::ConsoleTest;
using testsupport::kHtmx;
using testsupport::LogCapture;
using testsupport::StdoutCapture;

std::string invoiceJSON(const std::string& id, const std::string& status) {
  return R"({"data":{"id":)" + id + R"(,"invoiceNumber":"INV-7","status":)" + status +
         R"(,"totalPrice":1234.5,"customer":{"name":"Acme & Sons"},"job":{"name":"Boiler"},)"
         R"("location":{"name":"Depot"},"items":[{"description":"Valve","totalPrice":100}]}})";
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class InvoiceSearchTest : public ConsoleTest {
 protected:
  testsupport::TestResponse search(const std::string& query) { return Get("/invoices" + query, {cookie_, kHtmx}); }
  std::pair<std::string, std::string> cookie_ = SignedIn();
};

// No term, an empty term or blanks only: an empty 200 and one log line, no platform call.
TEST_F(InvoiceSearchTest, EmptyTerm) {
  for (std::string query : {"", "?search=", "?search=+%20%09", "?other=1"}) {
    LogCapture log;
    auto res = search(query);
    EXPECT_EQ(res.status, 200) << query;
    EXPECT_EQ(res.body, "") << query;
    EXPECT_FALSE(res.headers.Has("Content-Type"));
    EXPECT_TRUE(contains(log.Text(), "Empty search term, returning empty response\n")) << query;
  }
  EXPECT_TRUE(platform.Requests().empty());
}

// A found invoice shows its details and the buttons of its status, in table order.
TEST_F(InvoiceSearchTest, FoundInvoiceWithButtons) {
  platform.Answer("GET", "/invoice/5678", {200, {}, invoiceJSON("5678", R"("ok")")});
  StdoutCapture out;
  auto res = search("?search=5678");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(contains(res.body, "<h3>Invoice Details</h3>"));
  EXPECT_TRUE(contains(res.body, "$1234.5"));
  EXPECT_TRUE(contains(res.body, "Acme &amp; Sons"));
  std::size_t at = 0;
  for (std::string action : {"/draft-invoice/5678", "/failed-invoice/5678", "/pending_accounting-invoice/5678",
                             "/processed-invoice/5678", "/void-invoice/5678"}) {
    std::size_t next = res.body.find("hx-put=\"" + action + "\"", at);
    ASSERT_NE(next, std::string::npos) << action;
    at = next;
  }
  EXPECT_FALSE(contains(res.body, "/ok-invoice/"));
  EXPECT_TRUE(contains(out.Text(),
                       "btn status: draft, curr status: okbtn status: ok, curr status: okbtn status: failed, curr "
                       "status: okbtn status: pending_accounting, curr status: okbtn status: processed, curr status: "
                       "okbtn status: void, curr status: ok"));
  EXPECT_TRUE(contains(out.Text(), "/api/invoice/5678\n200 OK\n"));
}

// A term with blanks around it is searched and shown trimmed; a letter first means by number.
TEST_F(InvoiceSearchTest, TrimmedTermByNumber) {
  platform.Answer("GET", "/invoice", {200, {}, R"({"data":{"invoices":[]}})"});
  LogCapture log;
  auto res = search("?search=%20%20AB+12%C2%A0");
  EXPECT_EQ(platform.LastRequest().target, "/api/invoice?invoiceNumber=AB+12");
  EXPECT_TRUE(contains(res.body, "No invoice found for: AB 12"));
  EXPECT_TRUE(contains(res.body, "Search term: \"AB 12\""));
  EXPECT_TRUE(contains(log.Text(), "Searching for invoice with term: AB 12\n"));
  EXPECT_TRUE(contains(log.Text(), "No invoice found for: AB 12\n"));
}

// Only well-formed white space is trimmed: overlong forms of a blank or a tab and bytes
// that start no sequence are part of the term and reach the platform.
TEST_F(InvoiceSearchTest, TrimsOnlyWellFormedWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"?search=%E3%80%80AB%E2%80%83", "/api/invoice?invoiceNumber=AB"},
      {"?search=%C0%A0", "/api/invoice/%C0%A0"},
      {"?search=5678%E0%80%A0", "/api/invoice/5678%E0%80%A0"},
      {"?search=%E0%80%89AB", "/api/invoice/%E0%80%89AB"},
      {"?search=%F8%80%80%80%A0", "/api/invoice/%F8%80%80%80%A0"},
      {"?search=%ED%A0%80", "/api/invoice/%ED%A0%80"},
  };
  for (const auto& [query, target] : cases) {
    auto res = search(query);
    EXPECT_EQ(res.status, 200) << query;
    EXPECT_EQ(platform.LastRequest().target, target) << query;
  }
}

struct DotCase {
  std::string name;
  std::string method;
  std::string target;
  // sentAs is what the platform receives, or empty when nothing may reach it.
  std::string sentAs;
  // term is the trimmed search term that a search sent nowhere shows.
  std::string term;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const DotCase& c, std::ostream* os) { *os << c.name; }
};

class DotSegmentTest : public InvoiceSearchTest, public testing::WithParamInterface<DotCase> {};

// An invoice id that is "." or ".." after trimming never reaches the platform, where a
// server that normalises paths would take it for another endpoint: the search says no
// invoice was found. Other terms with dots are sent in their one segment.
TEST_P(DotSegmentTest, NeverSentAsASegment) {
  const DotCase& c = GetParam();
  LogCapture log;
  StdoutCapture out;
  auto res = Send(c.method, c.target, {cookie_, kHtmx});
  auto requests = platform.Requests();
  if (!c.sentAs.empty()) {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.sentAs);
    return;
  }
  EXPECT_TRUE(requests.empty()) << requests.front().method << " " << requests.front().target;
  EXPECT_TRUE(out.Text().empty()) << out.Text();
  if (c.method != "GET") return;
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(contains(res.body, "No invoice found for: " + c.term)) << res.body;
  EXPECT_TRUE(contains(log.Text(), "No invoice found for: " + c.term + "\n")) << log.Text();
  EXPECT_FALSE(contains(log.Text(), "Error fetching invoice")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Table, DotSegmentTest,
                         testing::ValuesIn(std::vector<DotCase>{
                             {"Dot", "GET", "/invoices?search=.", "", "."},
                             {"DotDot", "GET", "/invoices?search=..", "", ".."},
                             {"EncodedDotDot", "GET", "/invoices?search=%2E%2e", "", ".."},
                             {"DotDotInBlanks", "GET", "/invoices?search=+..%20%20", "", ".."},
                             {"DotInTabAndNoBreakSpace", "GET", "/invoices?search=%09.%C2%A0", "", "."},
                             {"DotDotInIdeographicSpace", "GET", "/invoices?search=%E3%80%80..%E3%80%80", "", ".."},
                             {"StatusChangeDotDot", "PUT", "/void-invoice/..", "", ""},
                             {"StatusChangeEncodedDotDot", "PUT", "/void-invoice/%2E%2E", "", ""},
                             {"StatusChangeDot", "PUT", "/ok-invoice/%2e", "", ""},
                             {"ThreeDots", "GET", "/invoices?search=...", "/api/invoice/...", ""},
                             {"DotDotSlash", "GET", "/invoices?search=../x", "/api/invoice/..%2Fx", ""},
                             {"DotThenDigit", "GET", "/invoices?search=.5", "/api/invoice/.5", ""},
                             {"DotDotBlankDot", "GET", "/invoices?search=..%20.", "/api/invoice/..%20.", ""},
                         }),
                         [](const auto& info) { return info.param.name; });

// Failed lookups answer 200 with a message box: the permission text for 403, not-found otherwise.
TEST_F(InvoiceSearchTest, FailedLookups) {
  platform.Answer("GET", "/invoice/1", {403, {}, invoiceJSON("1", R"("ok")")});
  LogCapture log;
  auto forbidden = search("?search=1");
  EXPECT_EQ(forbidden.status, 200);
  EXPECT_TRUE(contains(forbidden.body, "class=\"not-found\""));
  EXPECT_TRUE(contains(forbidden.body, "You do not have permission to view this invoice."));
  EXPECT_FALSE(contains(forbidden.body, "Invoice Details"));
  EXPECT_TRUE(contains(log.Text(), "Error fetching invoice: access forbidden"));

  auto missing = search("?search=404");  // unprogrammed: the platform answers 404
  EXPECT_EQ(missing.status, 200);
  EXPECT_TRUE(contains(missing.body, "No invoice found for: 404"));

  auto escaped = search("?search=A%3CB");
  EXPECT_TRUE(contains(escaped.body, "No invoice found for: A&lt;B"));
  EXPECT_FALSE(contains(escaped.body, "A<B"));

  UsePlatformAt(testsupport::kUnreachableBaseURL);
  auto down = Get("/invoices?search=9", {SignedIn(), kHtmx});
  EXPECT_EQ(down.status, 200);
  EXPECT_TRUE(contains(down.body, "The platform could not be reached. Please try again."));
  EXPECT_FALSE(contains(down.body, "No invoice found"));
}

struct LookupCase {
  std::string name;
  std::string term;
  testsupport::CannedAnswer answer;
  std::string message;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class LookupFailureTest : public InvoiceSearchTest, public testing::WithParamInterface<LookupCase> {};

// Only a 404 or an answer without an invoice says "No invoice found"; a platform that fails
// to answer is named as such, in the same message box with the term.
TEST_P(LookupFailureTest, MessageBox) {
  const LookupCase& c = GetParam();
  const bool byNumber = c.term.front() == 'I';
  platform.Answer("GET", byNumber ? "/invoice" : "/invoice/" + c.term, c.answer);
  auto res = search("?search=" + c.term);
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(contains(res.body, "<div class=\"not-found\">\r\n    " + c.message + "\r\n")) << res.body;
  EXPECT_TRUE(contains(res.body, "<p>Search term: \"" + c.term + "\"</p>"));
  EXPECT_FALSE(contains(res.body, "Invoice Details"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LookupFailureTest,
    testing::ValuesIn(std::vector<LookupCase>{
        {"NotFound404", "5678", {404, {}, R"({"error":{"code":404}})"}, "No invoice found for: 5678"},
        {"EmptyListByNumber", "INV-9", {200, {}, R"({"data":{"invoices":[]}})"}, "No invoice found for: INV-9"},
        {"EmptyDataByID", "5678", {200, {}, R"({"data":{}})"}, "No invoice found for: 5678"},
        {"NullBody", "5678", {200, {}, "null"}, "No invoice found for: 5678"},
        {"BodyHoldsNoInvoice", "INV-9", {200, {}, R"({"data":{"invoices":[7]}})"}, "No invoice found for: INV-9"},
        {"BodyNotJSON", "5678", {200, {}, "<html>"}, "No invoice found for: 5678"},
        {"Forbidden", "5678", {403, {}, ""}, "You do not have permission to view this invoice."},
        {"ServerError", "5678", {500, {}, "boom"}, "The platform could not answer. Please try again."},
        {"BadGateway", "INV-9", {502, {}, ""}, "The platform could not answer. Please try again."},
        {"Unavailable", "5678", {503, {}, ""}, "The platform could not answer. Please try again."},
        {"OtherRefusal", "5678", {429, {}, ""}, "The platform could not answer. Please try again."},
    }),
    [](const auto& info) { return info.param.name; });

// A transport failure is "could not be reached", and the log line keeps the client's error.
TEST_F(InvoiceSearchTest, UnreachablePlatform) {
  UsePlatformAt(testsupport::kUnreachableBaseURL);
  LogCapture log;
  auto res = Get("/invoices?search=INV-1", {SignedIn(), kHtmx});
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(
      contains(res.body, "<div class=\"not-found\">\r\n    The platform could not be reached. Please try again."));
  EXPECT_TRUE(contains(res.body, "<p>Search term: \"INV-1\"</p>"));
  EXPECT_TRUE(contains(log.Text(), "Error fetching invoice: error making request: "));
}

struct ButtonCase {
  std::string name;
  std::string status;  // as JSON
  std::vector<std::string> labels;
  bool traced;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }
};

class StatusButtonsTest : public InvoiceSearchTest, public testing::WithParamInterface<ButtonCase> {};

// Each current status gets its buttons in table order; "processed" and "void" write no trace.
TEST_P(StatusButtonsTest, ButtonsForStatus) {
  const ButtonCase& c = GetParam();
  platform.Answer("GET", "/invoice/42", {200, {}, invoiceJSON(R"("42")", c.status)});
  StdoutCapture out;
  auto res = search("?search=42");
  std::vector<std::string> labels;
  for (std::size_t at = 0; (at = res.body.find("<button", at)) != std::string::npos; ++at) {
    std::size_t start = res.body.find('>', at) + 1;
    labels.push_back(res.body.substr(start, res.body.find("</button>", start) - start));
  }
  EXPECT_EQ(labels, c.labels);
  EXPECT_EQ(contains(out.Text(), "btn status:"), c.traced);
  if (!c.labels.empty()) {
    EXPECT_TRUE(contains(res.body, "/42\"")) << "a text id is used as it is";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusButtonsTest,
    testing::ValuesIn(std::vector<ButtonCase>{
        {"Draft",
         R"("draft")",
         {"Ok Invoice", "Fail Invoice", "Pending Invoice", "Process Invoice", "Void Invoice"},
         true},
        {"Failed",
         R"("failed")",
         {"Draft Invoice", "Ok Invoice", "Pending Invoice", "Process Invoice", "Void Invoice"},
         true},
        {"Pending",
         R"("pending_accounting")",
         {"Draft Invoice", "Ok Invoice", "Fail Invoice", "Process Invoice", "Void Invoice"},
         true},
        {"Processed", R"("processed")", {"Void Invoice"}, false},
        {"Void", R"("void")", {}, false},
        {"CapitalVoid",
         R"("Void")",
         {"Draft Invoice", "Ok Invoice", "Fail Invoice", "Pending Invoice", "Process Invoice", "Void Invoice"},
         true},
        {"UnknownWord",
         R"("sent")",
         {"Draft Invoice", "Ok Invoice", "Fail Invoice", "Pending Invoice", "Process Invoice", "Void Invoice"},
         true},
        {"StatusMissingShowsNoButtons", "null", {}, false},
        {"StatusNumberShowsNoButtons", "3", {}, false},
    }),
    [](const auto& info) { return info.param.name; });

// An invoice without a usable status is shown without buttons, and the log says which key failed.
TEST_F(InvoiceSearchTest, UnusableStatusLogged) {
  platform.Answer("GET", "/invoice/42", {200, {}, invoiceJSON("42", "7")});
  LogCapture log;
  auto res = search("?search=42");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(contains(res.body, "Invoice Details"));
  EXPECT_TRUE(contains(log.Text(), "Invoice key \"status\" is missing or not text"));
}

// POST /invoices gives the dashboard: the block for htmx, the whole page otherwise.
TEST_F(InvoiceSearchTest, PostGivesDashboard) {
  auto block = Send("POST", "/invoices", {cookie_, kHtmx});
  EXPECT_EQ(block.status, 200);
  EXPECT_TRUE(contains(block.body, "Welcome to the Orvanta Tools Dashboard."));
  EXPECT_FALSE(contains(block.body, "<html"));
  auto page = Send("POST", "/invoices", {cookie_});
  EXPECT_TRUE(contains(page.body, "<html"));
  EXPECT_TRUE(contains(page.body, "Welcome to the Orvanta Tools Dashboard."));
}

class StatusChangeTest : public InvoiceSearchTest {};

// A status change sends the word to the platform, fetches the invoice again and shows it without buttons.
TEST_F(StatusChangeTest, EachStatusWord) {
  for (const StatusButton& b : statusButtons) {
    platform.Answer("PUT", "/invoice/5678", {200, {}, "ignored"});
    platform.Answer("GET", "/invoice/5678", {200, {}, invoiceJSON("5678", "\"" + std::string(b.Status) + "\"")});
    LogCapture log;
    auto res = Send("PUT", "/" + std::string(b.Status) + "-invoice/5678", {cookie_, kHtmx});
    EXPECT_EQ(res.status, 200) << b.Status;
    EXPECT_TRUE(contains(res.body, "Invoice Details"));
    EXPECT_FALSE(contains(res.body, "<button"));
    auto requests = platform.Requests();
    ASSERT_GE(requests.size(), 2u);
    const auto& put = requests[requests.size() - 2];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/api/invoice/5678");
    EXPECT_EQ(put.body, "{\"status\":\"" + std::string(b.Status) + "\"}");
    EXPECT_EQ(put.headers.Value("Content-Type"), "application/json");
    EXPECT_EQ(requests.back().target, "/api/invoice/5678");
    EXPECT_TRUE(contains(log.Text(), "Updated invoice after status change to " + std::string(b.Status) +
                                         ": map[customer:map[name:Acme & Sons] id:5678"));
  }
}

// Platform refusals reach the browser with the platform's own status and body.
TEST_F(StatusChangeTest, PlatformRefusal) {
  platform.Answer("PUT", "/invoice/5678", {400, {}, "bad status"});
  LogCapture log;
  auto res = Send("PUT", "/ok-invoice/5678", {cookie_, kHtmx});
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.body, "Failed to update invoice status: bad status\n");
  EXPECT_TRUE(contains(log.Text(), "Failed to update invoice status: bad status\n"));

  platform.Answer("PUT", "/invoice/5678", {204, {}, ""});
  auto noContent = Send("PUT", "/ok-invoice/5678", {cookie_, kHtmx});
  EXPECT_EQ(noContent.status, 204);
  EXPECT_EQ(noContent.body, "");
  EXPECT_EQ(platform.LastRequest().method, "PUT") << "no fetch after a refusal";
}

// After an accepted change, a failed fetch answers 500 and an empty fetch shows the fallback line.
TEST_F(StatusChangeTest, FetchAfterChange) {
  platform.Answer("PUT", "/invoice/5678", {200, {}, ""});
  platform.Answer("GET", "/invoice/5678", {403, {}, ""});
  auto forbidden = Send("PUT", "/void-invoice/5678", {cookie_, kHtmx});
  EXPECT_EQ(forbidden.status, 500);
  EXPECT_EQ(forbidden.body,
            "Error fetching updated invoice: access forbidden: you may not have permission to view this invoice\n");

  platform.Answer("GET", "/invoice/5678", {200, {}, R"({"data":{}})"});
  LogCapture log;
  auto empty = Send("PUT", "/void-invoice/5678", {cookie_, kHtmx});
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(contains(empty.body, "Unexpected response. Please try again."));
  EXPECT_TRUE(contains(log.Text(), "Updated invoice after status change to void: map[]\n"));
}

// An unreachable platform answers 500 with the client's error, and nothing is fetched.
TEST_F(StatusChangeTest, PlatformUnreachable) {
  UsePlatformAt(testsupport::kUnreachableBaseURL);
  LogCapture log;
  auto res = Send("PUT", "/void-invoice/5678", {SignedIn(), kHtmx});
  EXPECT_EQ(res.status, 500);
  EXPECT_TRUE(res.body.starts_with("Error updating invoice status: ")) << res.body;
  EXPECT_TRUE(contains(log.Text(), "Error updating invoice status: "));
}

// Ids are encoded as one path segment; an id starting with a letter is fetched again by number.
TEST_F(StatusChangeTest, IDEncoding) {
  platform.Answer("PUT", "/invoice/12%3F3", {200, {}, ""});
  platform.Answer("GET", "/invoice/12%3F3", {200, {}, invoiceJSON("1", R"("ok")")});
  EXPECT_EQ(Send("PUT", "/void-invoice/12%3F3", {cookie_}).status, 200);
  EXPECT_EQ(platform.Requests().front().target, "/api/invoice/12%3F3");

  platform.Answer("PUT", "/invoice/INV-7", {200, {}, ""});
  platform.Answer("GET", "/invoice", {200, {}, R"({"data":{"invoices":[{"invoiceNumber":"INV-7"}]}})"});
  EXPECT_EQ(Send("PUT", "/void-invoice/INV-7", {cookie_}).status, 200);
  EXPECT_EQ(platform.LastRequest().target, "/api/invoice?invoiceNumber=INV-7");
}

// The router keeps wrong methods and unknown status words away from the handler.
TEST_F(StatusChangeTest, RouterGuards) {
  EXPECT_EQ(Get("/void-invoice/1", {cookie_}).status, 405);
  EXPECT_EQ(Send("PUT", "/sent-invoice/1", {cookie_}).status, 404);
  EXPECT_EQ(Send("PUT", "/ok-invoice/", {cookie_}).status, 404);
  EXPECT_EQ(Send("PUT", "/ok-invoice/7/8", {cookie_}).status, 404);
  EXPECT_TRUE(platform.Requests().empty());
}

struct DirectCase {
  std::string name;
  std::string method;
  std::string path;
  int status;
  std::string body;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }
};

class StatusChangeChecksTest : public testing::TestWithParam<DirectCase> {};

// The handler's own checks answer requests that reach it other than through the route table.
TEST_P(StatusChangeChecksTest, Answers) {
  const DirectCase& c = GetParam();
  http::Request r;
  r.method = c.method;
  r.path = c.path;
  if (c.status != 401) {
    r.SetContext("session", api::NewSession(api::NewPlatformClient(testsupport::kUnreachableBaseURL)));
  }
  // Every case is answered before anything is sent to the platform or rendered.
  const tmpl::Set templates;
  api::SessionStore sessions;
  http::BufferedResponse w;
  UpdateInvoiceStatusHandler(sessions, templates)(w, r);
  EXPECT_EQ(w.Status(), c.status);
  EXPECT_EQ(w.Body(), c.body);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusChangeChecksTest,
                         testing::ValuesIn(std::vector<DirectCase>{
                             {"NoSession", "PUT", "/void-invoice/1", 401, "Unauthorized\n"},
                             {"NotPut", "POST", "/void-invoice/1", 405, "Method not allowed\n"},
                             {"TooFewPieces", "PUT", "/void", 400, "Invalid request\n"},
                             {"EmptyID", "PUT", "/void-invoice/", 400, "Invalid invoice ID\n"},
                             {"DotID", "PUT", "/void-invoice/.", 400, "Invalid invoice ID\n"},
                             {"DotDotID", "PUT", "/void-invoice/..", 400, "Invalid invoice ID\n"},
                             {"UnknownWord", "PUT", "/sent-invoice/1", 400, "Invalid status\n"},
                             {"CaseMatters", "PUT", "/Void-invoice/1", 400, "Invalid status\n"},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::handlers::web
