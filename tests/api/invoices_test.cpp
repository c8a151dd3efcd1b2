#include "internal/api/api.h"

#include <gtest/gtest.h>

#include <ostream>

#include "internal/http/response.h"
#include "tests/api/platform_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_responder.h"

namespace orvanta::api {
namespace {

using testsupport::StdoutCapture;

struct InvoiceCase {
  std::string name;
  std::string identifier;
  // endpoint is the path and query the lookup must use, under /api.
  std::string endpoint;
  int status;
  std::string body;
  // want is the invoice as "%v" prints it, "none" for nothing found, or the error text
  // prefixed with "error: ".
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const InvoiceCase& c, std::ostream* os) { *os << c.name; }
};

class GetInvoiceTest : public PlatformTest, public testing::WithParamInterface<InvoiceCase> {};

// Lookups go by number or by id as the first byte says, encode the identifier, and pick
// the invoice out of the answer or say why not.
TEST_P(GetInvoiceTest, LooksUp) {
  const auto& c = GetParam();
  std::string path = c.endpoint.substr(0, c.endpoint.find('?'));
  answer("GET", path, c.status, c.body);
  StdoutCapture out;
  auto r = session_->GetInvoice(c.identifier);
  auto requests = platform_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api" + c.endpoint);
  std::string statusLine = std::to_string(c.status) + " " + std::string(http::StatusText(c.status));
  EXPECT_EQ(out.Text(), url(c.endpoint) + "\n" + statusLine + "\n");
  std::string got;
  if (!r) {
    got = "error: " + r.error().message;
  } else if (!*r) {
    got = "none";
  } else {
    got = Describe(**r);
  }
  EXPECT_EQ(got, c.want);
}

const std::string kInvoice = R"({"id":1234,"status":"open","invoiceNumber":"INV-100","totalPrice":99.5})";
const std::string kInvoiceText = "map[id:1234 invoiceNumber:INV-100 status:open totalPrice:99.5]";

INSTANTIATE_TEST_SUITE_P(
    Table, GetInvoiceTest,
    testing::ValuesIn(std::vector<InvoiceCase>{
        {"ByNumber", "INV-100", "/invoice?invoiceNumber=INV-100", 200, R"({"data":{"invoices":[)" + kInvoice + "]}}",
         kInvoiceText},
        {"NumberWithBlank", "AB 12", "/invoice?invoiceNumber=AB+12", 200, "{}", "none"},
        {"NumberWithAmpersand", "A&B", "/invoice?invoiceNumber=A%26B", 200, "{}", "none"},
        {"ById", "100", "/invoice/100", 200, R"({"data":)" + kInvoice + "}", kInvoiceText},
        {"DigitThenLetterById", "7A", "/invoice/7A", 200, "{}", "none"},
        {"BlankFirstById", " x", "/invoice/%20x", 200, "{}", "none"},
        {"NonAsciiLetterById", "\xc3\x89t\xc3\xa9", "/invoice/%C3%89t%C3%A9", 200, "{}", "none"},
        {"SlashStaysInSegment", "12/3", "/invoice/12%2F3", 200, "{}", "none"},
        {"EmptyById", "", "/invoice/", 200, "{}", "none"},
        {"EmptyInvoiceList", "INV-1", "/invoice?invoiceNumber=INV-1", 200, R"({"data":{"invoices":[]}})", "none"},
        {"NullFirstElement", "INV-1", "/invoice?invoiceNumber=INV-1", 200, R"({"data":{"invoices":[null,{"id":1}]}})",
         "error: unexpected invoice structure"},
        {"NumberFirstElement", "INV-1", "/invoice?invoiceNumber=INV-1", 200, R"({"data":{"invoices":[5]}})",
         "error: unexpected invoice structure"},
        {"EmptyObjectFirst", "INV-1", "/invoice?invoiceNumber=INV-1", 200, R"({"data":{"invoices":[{}]}})", "map[]"},
        {"TwoInvoicesFirstWins", "INV-1", "/invoice?invoiceNumber=INV-1", 200,
         R"({"data":{"invoices":[{"id":1},{"id":2}]}})", "map[id:1]"},
        {"DataListByNumber", "INV-1", "/invoice?invoiceNumber=INV-1", 200, R"({"data":[{"invoices":[{"id":1}]}]})",
         "none"},
        {"InvoicesNotListByNumber", "INV-1", "/invoice?invoiceNumber=INV-1", 200, R"({"data":{"invoices":{"id":1}}})",
         "none"},
        {"EmptyDataById", "5", "/invoice/5", 200, R"({"data":{}})", "none"},
        {"DataListById", "5", "/invoice/5", 200, R"({"data":[{"id":5}]})", "none"},
        {"NullBodyByNumber", "INV-1", "/invoice?invoiceNumber=INV-1", 200, "null", "none"},
        {"NullBodyById", "5", "/invoice/5", 200, "null", "none"},
        {"ListBody", "5", "/invoice/5", 200, "[]",
         "error: error unmarshalling response: json: cannot unmarshal array into value of type data map"},
        {"Forbidden", "5", "/invoice/5", 403, R"({"data":)" + kInvoice + "}",
         "error: access forbidden: you may not have permission to view this invoice"},
        {"NotFound", "5", "/invoice/5", 404, "no such invoice", "error: failed to get invoice info: 404 Not Found"},
        {"ServerError", "INV-1", "/invoice?invoiceNumber=INV-1", 500, "boom",
         "error: failed to get invoice info: 500 Internal Server Error"},
    }),
    [](const auto& info) { return info.param.name; });

// A body that is not JSON fails with the decoder's message behind the prefix.
TEST_F(PlatformTest, GetInvoiceBrokenJson) {
  answer("GET", "/invoice/5", 200, R"({"data":)");
  StdoutCapture out;
  auto r = session_->GetInvoice("5");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("error unmarshalling response: ", 0), 0u) << r.error().message;
  EXPECT_GT(r.error().message.size(), std::string("error unmarshalling response: ").size());
}

// Numbers in an invoice arrive as double-precision values.
TEST_F(PlatformTest, GetInvoiceNumbersAreDoubles) {
  answer("GET", "/invoice/1234", 200, R"({"data":)" + kInvoice + "}");
  StdoutCapture out;
  auto r = session_->GetInvoice("1234");
  ASSERT_TRUE(r && *r);
  ASSERT_NE((**r).Lookup("id")->AsNumber(), nullptr);
  EXPECT_EQ(*(**r).Lookup("id")->AsNumber(), 1234.0);
  EXPECT_EQ(*(**r).Lookup("totalPrice")->AsNumber(), 99.5);
}

// The ids "." and ".." are nothing found, without a platform call or a debug text.
TEST_F(PlatformTest, GetInvoiceDotSegmentsStayHere) {
  for (std::string id : {".", ".."}) {
    StdoutCapture out;
    auto r = session_->GetInvoice(id);
    ASSERT_TRUE(r) << id << ": " << r.error().message;
    EXPECT_FALSE(r->has_value()) << id;
    EXPECT_EQ(out.Text(), "") << id;
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

// A body cut off in transfer is a read failure, reported before the status is looked at.
TEST(GetInvoiceRawTest, BodyCutOffIsReadError) {
  testsupport::RawResponder responder("HTTP/1.1 403 Forbidden\r\nContent-Length: 50\r\n\r\n{\"data\":");
  StdoutCapture out;
  auto r = NewSession(NewPlatformClient(responder.baseURL()))->GetInvoice("5");
  EXPECT_EQ(out.Text(), responder.baseURL() + "/invoice/5\n403 Forbidden\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("error reading response body: ", 0), 0u) << r.error().message;
}

// A platform that cannot be reached is reported behind "error making request: ", and
// only the URL is printed.
TEST(GetInvoiceRawTest, Unreachable) {
  StdoutCapture out;
  auto r = NewSession(NewPlatformClient("http://127.0.0.1:1/api"))->GetInvoice("INV-1");
  EXPECT_EQ(out.Text(), "http://127.0.0.1:1/api/invoice?invoiceNumber=INV-1\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().message.rfind("error making request: Get \"http://127.0.0.1:1/api/invoice?invoiceNumber=INV-1\": ", 0),
      0u)
      << r.error().message;
}

}  // namespace
}  // namespace orvanta::api
