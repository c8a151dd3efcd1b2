#pragma once
// LogCapture and StdoutCapture catch what is written to standard error (the process
// log) or standard output (debugging texts) while they live.

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvanta::testsupport {

class LogCapture {
 public:
  LogCapture() { ::testing::internal::CaptureStderr(); }
  ~LogCapture() { Text(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Text ends the capture (on the first call) and gives what was written.
  const std::string& Text() {
    if (!text_) text_ = ::testing::internal::GetCapturedStderr();
    return *text_;
  }

 private:
  std::optional<std::string> text_;
};

class StdoutCapture {
 public:
  StdoutCapture() { ::testing::internal::CaptureStdout(); }
  ~StdoutCapture() { Text(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Text ends the capture (on the first call) and gives what was written.
  const std::string& Text() {
    if (!text_) text_ = ::testing::internal::GetCapturedStdout();
    return *text_;
  }

 private:
  std::optional<std::string> text_;
};

}  // namespace orvanta::testsupport
