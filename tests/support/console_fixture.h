#pragma once
// ConsoleTest runs the console's real route table and handlers on a loopback port,
// pointed at a FakePlatform, for tests that drive the console over HTTP.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "internal/http/router.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::testsupport {

class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest();
  ~ConsoleTest() override;

  // Send makes one request to the console on a new connection.
  TestResponse Send(std::string method, std::string target, HeaderList headers = {}, std::string body = "") {
    return testsupport::Send(server_->port(), std::move(method), std::move(target), std::move(headers),
                             std::move(body));
  }
  TestResponse Get(std::string target, HeaderList headers = {}) {
    return Send("GET", std::move(target), std::move(headers));
  }

  // SignedIn stores a Session for a new web session id, as a sign-in would, and gives the
  // browser's Cookie header for it.
  std::pair<std::string, std::string> SignedIn();
  // UniqueID gives a web session id no other test uses.
  static std::string UniqueID();

  std::uint16_t port() const { return server_->port(); }

  FakePlatform platform;

 private:
  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

inline const std::pair<std::string, std::string> kHtmx{"HX-Request", "true"};

}  // namespace orvanta::testsupport
