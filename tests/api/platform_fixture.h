#pragma once
// PlatformTest gives each test a fresh fake platform and a session that sends to it.

#include <gtest/gtest.h>

#include "internal/api/api.h"
#include "tests/support/fake_platform.h"

namespace orvanta::api {

class PlatformTest : public testing::Test {
 protected:
  // answer programs one canned answer.
  void answer(const std::string& method, const std::string& endpoint, int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    platform_.Answer(method, endpoint, testsupport::CannedAnswer{status, std::move(headers), std::move(body)});
  }

  // url gives the full URL of an endpoint, as DoRequest prints it.
  std::string url(const std::string& endpoint) const { return platform_.baseURL() + endpoint; }

  testsupport::FakePlatform platform_;
  // client_ has a connection pool of its own, so no earlier test's connection is in it.
  std::shared_ptr<const PlatformClient> client_ = NewPlatformClient(platform_.baseURL());
  std::shared_ptr<Session> session_ = NewSession(client_);
};

}  // namespace orvanta::api
