#pragma once
// PlatformTest points sessions at a fresh fake platform for each test.

#include <gtest/gtest.h>

#include "internal/api/api.h"
#include "tests/support/fake_platform.h"

namespace orvanta::api {

class PlatformTest : public testing::Test {
 protected:
  void SetUp() override { ConfigureAPIBaseURL(platform_.baseURL()); }
  void TearDown() override { ConfigureAPIBaseURL(std::string(apiBaseURL)); }

  // answer programs one canned answer.
  void answer(const std::string& method, const std::string& endpoint, int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    platform_.Answer(method, endpoint, testsupport::CannedAnswer{status, std::move(headers), std::move(body)});
  }

  // url gives the full URL of an endpoint, as DoRequest prints it.
  std::string url(const std::string& endpoint) const { return platform_.baseURL() + endpoint; }

  testsupport::FakePlatform platform_;
  std::shared_ptr<Session> session_ = NewSession();
};

}  // namespace orvanta::api
