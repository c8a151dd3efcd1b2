#pragma once
// A small blocking HTTP client for tests: every call talks to 127.0.0.1 and gives up
// after a bounded time, so a misbehaving server fails the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/http/header_map.h"

namespace orvanta::testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestResponse {
  // status is 0 when no answer arrived; error then says why.
  int status = 0;
  std::string reason;
  http::HeaderMap headers;
  std::string body;
  std::string error;
};

inline constexpr std::chrono::seconds kClientTimeout{20};

// Send makes one request on a new connection to 127.0.0.1:port and reads the answer.
// Host and (for a body or POST, PUT, PATCH) Content-Length are added unless given. Each
// step (connecting, writing, reading) gives up after timeout.
TestResponse Send(std::uint16_t port, std::string method, std::string target, HeaderList headers = {},
                  std::string body = "", std::chrono::milliseconds timeout = kClientTimeout);

// RawExchange writes bytes to a new connection as they are and gives everything read
// until the server closes the connection or timeout passes.
std::string RawExchange(std::uint16_t port, std::string_view bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// TestConnection is one kept-alive connection for several requests in a row.
class TestConnection {
 public:
  explicit TestConnection(std::uint16_t port);
  ~TestConnection();
  TestConnection(const TestConnection&) = delete;
  TestConnection& operator=(const TestConnection&) = delete;

  // Send makes one request on this connection (no "Connection: close" is added).
  TestResponse Send(std::string method, std::string target, HeaderList headers = {}, std::string body = "");
  // ClosedByServer reports whether the server has closed the connection, waiting up to timeout.
  bool ClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::testsupport
