#pragma once
// TestServer runs an http::Server on a free port (on loopback unless told otherwise) for
// the length of one test.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "internal/http/handler.h"
#include "internal/http/server.h"

namespace orvanta::testsupport {

class TestServer {
 public:
  // TestServer listens on host (an IPv4 address) with a free port and serves handler on a
  // thread of its own; connections are accepted as soon as the constructor returns.
  explicit TestServer(http::Handler handler, http::ServerOptions options = {}, std::string host = "127.0.0.1");
  // ~TestServer shuts the server down and waits for its threads.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // url gives "http://HOST:PORT".
  std::string url() const { return "http://" + host_ + ":" + std::to_string(port_); }

 private:
  std::string host_;
  std::unique_ptr<http::Server> server_;
  std::thread serving_;
  std::uint16_t port_ = 0;
};

}  // namespace orvanta::testsupport
