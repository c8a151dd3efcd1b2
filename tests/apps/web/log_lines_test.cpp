#include "apps/web/routes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "internal/log/line_text.h"
#include "tests/support/console_fixture.h"
#include "tests/support/log_capture.h"

namespace orvanta::app {
namespace {

using testsupport::CannedAnswer;
using testsupport::ConsoleTest;
using testsupport::kHtmx;
using testsupport::LogCapture;

// A text from outside that tries every way of breaking a log line: a line feed that
// starts a forged entry, a carriage return and line feed, an escape sequence for the
// terminal, and backslashes that look like escapes themselves.
const std::string kHostile =
    "abc\n2026/12/17 00:00:00 Logout successful, redirecting to login page\r\nnext\x1b[31mred\\n\\x41\\";

// logTexts gives the text of each line of log, after its time stamp; a line that does not
// start with a time stamp fails the test.
std::vector<std::string> logTexts(const std::string& log) {
  static const std::regex kLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*))");
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "unended log line: " << log.substr(start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    std::smatch m;
    if (std::regex_match(line, m, kLine)) {
      texts.push_back(m[1]);
    } else {
      ADD_FAILURE() << "log line without a time stamp: " << line;
    }
    start = end + 1;
  }
  return texts;
}

// hasLine tells whether one of texts, read back, is want.
bool hasLine(const std::vector<std::string>& texts, const std::string& want) {
  for (const std::string& text : texts) {
    if (log::UnescapeLineText(text) == want) return true;
  }
  return false;
}

std::string queryEscape(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

const std::string kPrettyJobs =
    "{\n  \"data\": {\n    \"jobs\": [\n      {\"id\": 1, \"name\": \"Boiler\\\\n\"}\n    ]\n  }\n}\n";

struct Case {
  std::string name;
  // The platform's programmed answer, when the request reaches the platform.
  std::string platformMethod, endpoint;
  CannedAnswer answer;
  // The console request, and a log line it must write (read back).
  std::string method, target, want;
};

class LogLinesTest : public ConsoleTest, public testing::WithParamInterface<Case> {};

// Whatever a visitor or the platform puts into a logged text, every line of the log
// starts with the time stamp, no forged entry appears, and the text reads back exactly.
TEST_P(LogLinesTest, EveryLineStartsWithTimeStampAndReadsBack) {
  const Case& c = GetParam();
  if (!c.endpoint.empty()) platform.Answer(c.platformMethod, c.endpoint, c.answer);
  auto cookie = SignedIn();
  LogCapture log;
  Send(c.method, c.target, {cookie, kHtmx});
  const std::vector<std::string> texts = logTexts(log.Text());
  EXPECT_TRUE(hasLine(texts, c.want)) << log.Text();
  for (const std::string& text : texts) {
    EXPECT_FALSE(text.starts_with("Logout successful") || text.starts_with("next")) << "forged line: " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogLinesTest,
    testing::Values(Case{"InvoiceSearchTerm",
                         "",
                         "",
                         {},
                         "GET",
                         "/invoices?search=" + queryEscape(kHostile),
                         "Searching for invoice with term: " + kHostile},
                    Case{"JobFilterAndErrorBody",
                         "GET",
                         "/job",
                         {500, {}, kHostile},
                         "GET",
                         "/jobs?status=" + queryEscape(kHostile),
                         "Raw API Response: " + kHostile},
                    Case{"PrettyPrintedJobAnswer",
                         "GET",
                         "/job",
                         {200, {}, kPrettyJobs},
                         "GET",
                         "/jobs",
                         "Raw API Response: " + kPrettyJobs},
                    Case{"StatusChangeErrorBody",
                         "PUT",
                         "/invoice/7",
                         {500, {}, kHostile},
                         "PUT",
                         "/void-invoice/7",
                         "Failed to update invoice status: " + kHostile},
                    Case{"SignOutErrorBody",
                         "DELETE",
                         "/auth",
                         {500, {}, kHostile},
                         "POST",
                         "/logout",
                         "Logout failed: failed to end session: 500 Internal Server Error, response: " + kHostile}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::app
