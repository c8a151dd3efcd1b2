#include "internal/handlers/web/jobs.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/console_fixture.h"
#include "tests/support/log_capture.h"

namespace orvanta::handlers::web {
namespace {

using testsupport::ConsoleTest;
using testsupport::kHtmx;
using testsupport::LogCapture;
using testsupport::StdoutCapture;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

const char* kTwoJobs = R"({"data":{"jobs":[
  {"id":1,"name":"Boiler <check>","status":"open","location":{"name":"Depot","address":{"street":"1 Main St","city":"Springfield","state":"IL","postalCode":"62701"}}},
  {"id":2,"name":"Roof","status":"closed"}]}})";

class JobSearchTest : public ConsoleTest {
 protected:
  // searched gives the query the platform received for one request to the console.
  std::string searched(const std::string& query) {
    Get("/jobs" + query, {cookie_, kHtmx});
    std::string target = platform.LastRequest().target;
    return target.substr(target.find('?'));
  }
  std::pair<std::string, std::string> cookie_ = SignedIn();
};

struct FilterCase {
  std::string name;
  std::string query;
  std::string sent;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
};

class JobFiltersTest : public JobSearchTest, public testing::WithParamInterface<FilterCase> {};

// The page's query becomes the platform's filters: empty values dropped, dates as Unix seconds, keys sorted.
TEST_P(JobFiltersTest, FiltersSent) {
  platform.Answer("GET", "/job", {200, {}, R"({"data":{"jobs":[]}})"});
  EXPECT_EQ(searched(GetParam().query), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobFiltersTest,
    testing::ValuesIn(std::vector<FilterCase>{
        {"NoQuery", "", "?"},
        {"OnlyJobNumber", "?refNumber=A+1&name=&status=&tags=&dueByBegin=&dueByEnd=", "?refNumber=A+1"},
        {"AllFields", "?refNumber=7&name=Acme+Co&status=open&tags=hvac&dueByBegin=2025-01-04&dueByEnd=2025-01-05",
         "?dueByBegin=1735948800&dueByEnd=1736035200&name=Acme+Co&refNumber=7&status=open&tags=hvac"},
        {"DayBeforeEpoch", "?dueByBegin=1969-12-31", "?dueByBegin=-86400"},
        {"LeapDay", "?dueByEnd=2024-02-29", "?dueByEnd=1709164800"},
        {"NotALeapDay", "?dueByBegin=2025-02-29&status=all", "?status=all"},
        {"FirstDateCounts", "?dueByBegin=&dueByBegin=2025-01-04", "?"},
        {"RepeatedTags", "?tags=x&tags=&tags=y", "?tags=x&tags=y"},
        {"BlankKept", "?name=+", "?name=+"},
        {"OtherSpellingCopied", "?duebybegin=2025-01-04", "?duebybegin=2025-01-04"},
        {"SemicolonPairSkipped", "?status=open;x&tags=a", "?tags=a"},
        {"BrokenEscapeSkipped", "?status=%zz&tags=a", "?tags=a"},
    }),
    [](const auto& info) { return info.param.name; });

// A date that does not read is reported on standard output and left out of the search.
TEST_F(JobSearchTest, BadDatesReported) {
  platform.Answer("GET", "/job", {200, {}, R"({"data":{"jobs":[]}})"});
  for (std::string date : {"2025-1-4", "2025-02-30", "2025-13-01", "2025-01-04%20"}) {
    StdoutCapture out;
    EXPECT_EQ(searched("?dueByBegin=" + date + "&dueByEnd=x"), "?") << date;
    EXPECT_TRUE(contains(out.Text(), "Error parsing dueByBegin: ")) << out.Text();
    EXPECT_TRUE(contains(out.Text(), "Error parsing dueByEnd: "));
  }
}

// A POST's form body is not read: the search runs with the URL's query only.
TEST_F(JobSearchTest, PostBodyIgnored) {
  platform.Answer("GET", "/job", {200, {}, R"({"data":{"jobs":[]}})"});
  Send("POST", "/jobs", {cookie_, {"Content-Type", "application/x-www-form-urlencoded"}}, "status=open");
  EXPECT_EQ(platform.LastRequest().target, "/api/job?");
}

// Found jobs are listed with name, location with its address line, and status, escaped.
TEST_F(JobSearchTest, ResultsFragment) {
  platform.Answer("GET", "/job", {200, {}, kTwoJobs});
  auto res = Get("/jobs?status=open", {cookie_});  // a plain request gets the fragment too
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(contains(res.body, "id=\"job-results\""));
  EXPECT_FALSE(contains(res.body, "<html"));
  EXPECT_TRUE(contains(res.body, "Boiler &lt;check&gt;"));
  EXPECT_TRUE(contains(res.body, "Depot 1 Main St, Springfield, IL 62701"));
  EXPECT_TRUE(contains(res.body, ">closed<"));
  EXPECT_TRUE(contains(res.body, " , ,  "));  // the second job has no location: empty name and address parts

  platform.Answer("GET", "/job", {200, {}, R"({"data":{"jobs":[]}})"});
  EXPECT_TRUE(contains(Get("/jobs", {cookie_, kHtmx}).body, "No jobs found matching your search criteria."));
}

// A search with an answer of megabytes lists every job, in order, and logs it in full.
TEST_F(JobSearchTest, LargeResults) {
  const std::string filler(500, 'x');
  std::string body = R"({"data":{"jobs":[)";
  for (int i = 0; i < 3000; ++i) {
    body += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"Job )" + std::to_string(i) +
            R"(","status":"open","description":")" + filler + "\"}";
  }
  body += "]}}";
  ASSERT_GT(body.size(), std::size_t{1} << 20);
  platform.Answer("GET", "/job", {200, {}, body});
  LogCapture log;
  auto res = Get("/jobs?status=open", {cookie_, kHtmx});
  EXPECT_EQ(res.status, 200);
  std::size_t rows = 0;
  std::size_t last = 0;
  for (std::size_t at = res.body.find("<td>Job "); at != std::string::npos; at = res.body.find("<td>Job ", at + 1)) {
    EXPECT_EQ(res.body.compare(at, 9 + std::to_string(rows).size(), "<td>Job " + std::to_string(rows) + "<"), 0);
    ++rows;
    last = at;
  }
  EXPECT_EQ(rows, 3000u);
  EXPECT_GT(last, 0u);
  EXPECT_TRUE(contains(log.Text(), " Parsed Data: {Jobs:[{ID:0 Name:Job 0 "));
  EXPECT_TRUE(contains(log.Text(), " Description:" + filler + " "));
}

// A failed search answers 200 with the message box and one log line naming the cause.
TEST_F(JobSearchTest, PlatformFailure) {
  platform.Answer("GET", "/job", {500, {}, "down"});
  LogCapture log;
  auto res = Get("/jobs", {cookie_, kHtmx});
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(contains(res.body, "Failed to fetch jobs. Please try again later."));
  EXPECT_TRUE(contains(res.body, "class=\"not-found\""));
  EXPECT_FALSE(contains(res.body, "No jobs found"));
  EXPECT_TRUE(contains(log.Text(),
                       "Error in job search: error fetching jobs: failed to search jobs: "
                       "500 Internal Server Error, response: down\n"));
}

// convertDatesToUnix leaves its input alone and keeps only the first value of each date.
TEST(ConvertDatesToUnixTest, KeepsInputAndFirstDate) {
  http::Values in{{"dueByEnd", {"2025-01-05", "2030-01-01"}}, {"tags", {"", "x", " "}}, {"empty", {""}}};
  http::Values before = in;
  http::Values out = convertDatesToUnix(in);
  EXPECT_EQ(in, before);
  EXPECT_EQ(out, (http::Values{{"dueByEnd", {"1736035200"}}, {"tags", {"x", " "}}}));
}

}  // namespace
}  // namespace orvanta::handlers::web
