#pragma once
// Client sends HTTP requests through a connection pool. It follows no redirects, keeps no
// cookies and sets no overall time-out; several requests may run through one Client at once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "internal/errors/error.h"
#include "internal/http/header_map.h"

namespace orvanta::httpclient {

// Request is one request ready to send. Header fields go out as given, an empty value
// included ("Cookie:" with nothing after it).
struct Request {
  std::string method;
  std::string url;
  http::HeaderMap headers;
  std::optional<std::string> body;
};

// NewRequest checks that method is an HTTP token and url an absolute URL that can be
// sent, and gives the request without header fields. The error says what is wrong,
// as in: parse "http://x y/": malformed input to a URL function
Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body = std::nullopt);

// kBodyPadding zeroed bytes of spare capacity follow every answer's body, so that a JSON
// reader, which looks ahead past the end of its text, can read the body where it lies.
inline constexpr std::size_t kBodyPadding = 64;

// Response is the answer to one request, read whole.
struct Response {
  int status = 0;
  // statusLine is the code and the server's reason phrase ("200 OK"), or the code and
  // the standard phrase when the server sent none.
  std::string statusLine;
  // headers are those of the final answer, with canonical names.
  http::HeaderMap headers;
  // body is followed by kBodyPadding zeroed bytes of spare capacity.
  std::string body;
  // bodyError is set when the transfer failed after the answer's header fields had
  // arrived; body then holds the part that was read.
  std::optional<Error> bodyError;
};

class ConnectionPool;

class Client {
 public:
  // Client sends through pool, which it keeps alive.
  explicit Client(std::shared_ptr<ConnectionPool> pool);

  // Do sends the request and reads the whole answer. Any status is an answer. The error,
  // for failures before the answer's header fields were complete, reads like
  //   Get "http://127.0.0.1:1/api/x": failed to connect to 127.0.0.1 port 1 ...
  Result<Response> Do(const Request& request) const;

 private:
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace orvanta::httpclient
