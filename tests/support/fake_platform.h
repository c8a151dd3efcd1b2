#pragma once
// FakePlatform stands in for the Orvanta platform in tests: an HTTP server on a free
// port (on loopback unless told otherwise) that answers each (method, endpoint) as the
// test programmed it, records every request, and counts the distinct client connections
// it served.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/http/handler.h"
#include "internal/http/header_map.h"
#include "tests/support/test_server.h"

namespace orvanta::testsupport {

// CannedAnswer is a programmed answer. The reason phrase is always the standard one of
// the status; use RawResponder for anything the server would not write.
struct CannedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// RecordedRequest is one request as the fake platform received it.
struct RecordedRequest {
  std::string method;
  // target is the request-target as sent, query included ("/api/job?status=open").
  std::string target;
  http::HeaderMap headers;
  std::string body;
  std::string remoteAddr;
};

class FakePlatform {
 public:
  // FakePlatform listens on host, an IPv4 address.
  explicit FakePlatform(std::string host = "127.0.0.1");
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // baseURL gives "http://HOST:PORT/api", the base address to point sessions at.
  std::string baseURL() const;
  std::uint16_t port() const { return server_->port(); }

  // Answer programs the answer to method and endpoint, the path under /api as the
  // client encoded it, without the query ("/auth", "/deficiency/12%2F3"). A later call
  // for the same pair replaces the earlier answer. Unprogrammed requests get 404.
  void Answer(const std::string& method, const std::string& endpoint, CannedAnswer answer);
  // AnswerWith programs a handler that answers method and endpoint itself.
  void AnswerWith(const std::string& method, const std::string& endpoint, http::Handler handler);

  // Requests gives every request received so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // LastRequest gives the latest request; a test failure when there was none.
  RecordedRequest LastRequest() const;
  // ConnectionCount gives the number of distinct client connections seen so far.
  std::size_t ConnectionCount() const;

 private:
  void serve(http::ResponseWriter& w, const http::Request& r);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, http::Handler> answers_;
  std::vector<RecordedRequest> requests_;
  std::set<std::string> connections_;
  // server_ is last so that it stops before the state its handler uses goes away.
  std::unique_ptr<TestServer> server_;
};

}  // namespace orvanta::testsupport
