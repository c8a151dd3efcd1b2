#pragma once
// ConsoleTest runs the console's real route table and handlers on a loopback port, built
// from dependencies of its own: a session store, the embedded template set and a platform
// client pointed at a FakePlatform, for tests that drive the console over HTTP.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "internal/api/session_store.h"
#include "internal/http/router.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::api {
class PlatformClient;
}

namespace orvanta::testsupport {

// kUnreachableBaseURL is a platform address where nothing listens.
inline constexpr const char* kUnreachableBaseURL = "http://127.0.0.1:1/api";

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

  // UsePlatformAt rebuilds the console's pages around a platform client for baseURL:
  // sign-ins, the gate and SignedIn make their sessions with it from now on; sessions
  // made before keep sending where they did.
  void UsePlatformAt(const std::string& baseURL);

  std::uint16_t port() const { return server_->port(); }

  FakePlatform platform;
  // sessions is the console's session store.
  api::SessionStore sessions;

 private:
  std::shared_ptr<const api::PlatformClient> platformClient_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

inline const std::pair<std::string, std::string> kHtmx{"HX-Request", "true"};

}  // namespace orvanta::testsupport
