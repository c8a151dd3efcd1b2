#include "internal/api/jobs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/api/api.h"
#include "tests/api/platform_fixture.h"
#include "tests/support/log_capture.h"

// A job search writes the raw answer to the log on a second thread while it decodes the
// answer; these run under the thread checker with the other concurrency tests.
namespace orvanta::api {
namespace {

using testsupport::LogCapture;
using testsupport::StdoutCapture;

// A large answer is decoded while its raw body goes to the log; the log holds the raw
// line and then the description, both complete when the search returns, and a failure
// logs the raw line alone.
TEST_F(PlatformTest, SearchJobsLargeAnswer) {
  const std::string filler(400, 'x');
  std::string jobs;
  // Names of 16 to 29 bytes, a length that once came out with bytes from past its end.
  auto nameOf = [](int i) { return "Job " + std::to_string(i) + " of the list"; };
  for (int i = 0; i < 3000; ++i) {
    jobs += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":")" + nameOf(i) +
            R"(","description":")" + filler + "\"}";
  }
  for (bool decodable : {true, false}) {
    SCOPED_TRACE(decodable ? "decodable" : "undecodable");
    std::string body = R"({"data":{"jobs":[)" + jobs + (decodable ? "" : R"(,{"id":"x"})") + "]}}";
    ASSERT_GT(body.size(), std::size_t{1} << 20);
    answer("GET", "/job", 200, body);
    StdoutCapture out;
    LogCapture log;
    auto r = session_->SearchJobs({});
    const std::string& text = log.Text();
    std::size_t raw = text.find(" Raw API Response: " + body + "\n");
    ASSERT_NE(raw, std::string::npos);
    if (!decodable) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message,
                "error unmarshalling response: json: cannot unmarshal string into field Job.id of type int64");
      EXPECT_EQ(text.find("Parsed Data"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 3000u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ((*r)[static_cast<std::size_t>(i)].Name, nameOf(i));
    EXPECT_EQ(r->back().Description, filler);
    std::size_t parsed = text.find(" Parsed Data: " + DescribeJobsData(JobsData{*r}) + "\n");
    ASSERT_NE(parsed, std::string::npos);
    EXPECT_LT(raw, parsed);
  }
}

// A large answer that names its job list twice is decoded and logged as the later list.
TEST_F(PlatformTest, SearchJobsLargeAnswerListTwice) {
  const std::string filler(400, 'x');
  std::string jobs;
  for (int i = 0; i < 3000; ++i) {
    jobs += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"description":")" + filler + "\"}";
  }
  answer("GET", "/job", 200, R"({"data":{"jobs":[)" + jobs + R"(],"jobs":[{"id":7,"name":"Later"}]}})");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().Name, "Later");
  EXPECT_NE(log.Text().find(" Parsed Data: {Jobs:[{ID:7 Name:Later CustomName:<nil> "), std::string::npos);
  EXPECT_EQ(log.Text().find("Parsed Data: {Jobs:[{ID:0 "), std::string::npos);
}

}  // namespace
}  // namespace orvanta::api
