#include "internal/api/jobs.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/api/api.h"
#include "internal/api/record_fields.h"
#include "tests/api/platform_fixture.h"
#include "tests/support/log_capture.h"

// Job searches and descriptions large enough to use a second thread; they run under the
// thread checker with the other concurrency tests.
namespace orvanta::api {
namespace {

using testsupport::LogCapture;
using testsupport::StdoutCapture;

// A large answer is decoded while its raw body goes to the log, and handed to the caller
// while its description goes there; the log holds the same lines in the same order as
// for a small one, complete when the search returns, and a failure reads the same.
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
    int calls = 0;
    std::size_t handed = 0;
    const auto caller = std::this_thread::get_id();
    bool onCaller = false;
    auto r = session_->SearchJobs({}, [&](const std::vector<Job>& found) {
      ++calls;
      handed = found.size();
      onCaller = std::this_thread::get_id() == caller;
    });
    const std::string& text = log.Text();
    std::size_t raw = text.find(" Raw API Response: " + body + "\n");
    ASSERT_NE(raw, std::string::npos);
    if (!decodable) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message,
                "error unmarshalling response: json: cannot unmarshal string into field Job.id of type int64");
      EXPECT_EQ(text.find("Parsed Data"), std::string::npos);
      EXPECT_EQ(calls, 0);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 3000u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ((*r)[static_cast<std::size_t>(i)].Name, nameOf(i));
    EXPECT_EQ(r->back().Description, filler);
    std::size_t parsed = text.find(" Parsed Data: " + DescribeJobsData(JobsData{*r}) + "\n");
    ASSERT_NE(parsed, std::string::npos);
    EXPECT_LT(raw, parsed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handed, 3000u);
    EXPECT_TRUE(onCaller);
  }
}

// A large answer that names its job list twice is decoded as the later list, and logged
// as that list, although the first was being described while it was decoded.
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

// A long list, which is written in two halves at once, reads as its jobs written one by
// one, in order, a blank between two, at and around the length where the halves begin.
TEST(DescribeJobsDataTest, LongListInOrder) {
  for (std::size_t count : {std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{3001}}) {
    SCOPED_TRACE(count);
    JobsData data;
    std::string want = "{Jobs:[";
    for (std::size_t i = 0; i < count; ++i) {
      Job job;
      job.Status = "open";
      job.Location.Name = "Plant";
      job.Tags = {Tag{7, "/tag/7", "urgent"}};
      job.ID = static_cast<std::int64_t>(i);
      job.Name = "job " + std::to_string(i);
      if (i) want += ' ';
      want += DescribeRecord(job, true);
      data.Jobs.push_back(std::move(job));
    }
    want += "]}";
    EXPECT_EQ(DescribeJobsData(data), want);
  }
}

}  // namespace
}  // namespace orvanta::api
