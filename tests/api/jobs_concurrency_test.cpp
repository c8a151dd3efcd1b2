#include "internal/api/jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "internal/api/api.h"
#include "tests/api/platform_fixture.h"
#include "tests/support/log_capture.h"

namespace orvanta::api {
namespace {

using JobsConcurrencyTest = PlatformTest;

// LateLogReader sends standard error into a pipe that it starts to read only when told, so
// that a log line larger than the pipe holds is not out before then.
class LateLogReader {
 public:
  LateLogReader() {
    std::fflush(stderr);
    EXPECT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(2);
    ::dup2(fds_[1], 2);
    ::close(fds_[1]);
  }
  ~LateLogReader() { Finish(); }
  void StartReading() {
    reader_ = std::thread([this] {
      char buf[1 << 16];
      ssize_t n;
      while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) text_.append(buf, static_cast<std::size_t>(n));
    });
  }
  // Finish puts standard error back and gives everything written to it meanwhile.
  const std::string& Finish() {
    if (saved_ < 0) return text_;
    if (!reader_.joinable()) StartReading();
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
    reader_.join();
    ::close(fds_[0]);
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

// A large answer decodes while its raw line is still being written, and goes only once
// both are done: the raw line comes out whole, before the description.
TEST_F(JobsConcurrencyTest, LargeAnswerDecodesWhileItsRawLineIsWritten) {
  std::string jobs;
  for (int i = 0; i < 3000; ++i) {
    jobs += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"description":")" +
            std::string(400, static_cast<char>('a' + i % 26)) + "\"}";
  }
  const std::string body = R"({"data":{"jobs":[)" + jobs + "]}}";
  answer("GET", "/job", 200, body);
  testsupport::StdoutCapture out;
  LateLogReader log;
  auto search = std::async(std::launch::async, [&] { return session_->SearchJobs({}); });
  // Held long enough for the answer to be parsed and decoded first, most of the time; the
  // checks below hold whichever comes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  log.StartReading();
  auto r = search.get();
  const std::string& text = log.Finish();
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 3000u);
  const std::size_t raw = text.find(" Raw API Response: " + body + "\n");
  ASSERT_NE(raw, std::string::npos);
  const std::size_t parsed = text.find(" Parsed Data: " + DescribeJobsData(JobsData{*r}) + "\n");
  ASSERT_NE(parsed, std::string::npos);
  EXPECT_LT(raw, parsed);
}

}  // namespace
}  // namespace orvanta::api
