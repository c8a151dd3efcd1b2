#pragma once
// Server serves plain HTTP/1.1 from event loops, one per core, each with a thread of
// its own: requests on different connections run at the same time, requests on one
// kept-alive connection one after another, read, handled and answered on one thread. A
// handler runs on the thread that read its request; when it keeps that loop's only free
// thread for more than a millisecond (waiting on the platform, say), a helper thread
// joins the loop, so a slow handler holds up the other connections for a moment at most,
// and the helper leaves once it is not needed. Each request is read whole (header fields
// up to 1 MiB), handed to the handler with a buffering ResponseWriter, and answered when
// the handler returns.
// A handler that throws is logged with the client's address and a stack trace, and
// its connection is closed without an answer; the server serves on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "internal/errors/error.h"
#include "internal/http/handler.h"

namespace orvanta::http {

struct ServerOptions {
  // headerLimit bounds the request line and header fields; a larger head gets 431.
  std::size_t headerLimit = 1 << 20;
  // bodyLimit bounds a request body; a larger one gets 413.
  std::size_t bodyLimit = 1 << 20;
};

class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listen opens a TCP listener on address: ":8080" (every address) or "host:port";
  // port 0 picks a free one. The error holds the network layer's text.
  Status Listen(std::string_view address);
  // Port gives the port that Listen opened.
  std::uint16_t Port() const;
  // Serve accepts connections until Shutdown is called or accepting fails for good.
  Status Serve();
  // Shutdown stops accepting and closes open connections (used by tests and tools).
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::http
