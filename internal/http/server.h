#pragma once
// Server serves plain HTTP/1.1: it accepts connections and hands each to a loop of its
// LoopPool in turn, where ServeHttp1 reads its requests, runs the handler and writes the
// answers. Requests on different connections run at the same time, requests on one
// kept-alive connection one after another, read, handled and answered on one thread; a
// handler that waits (on the platform, say) holds up its loop's other connections for a
// millisecond at most. Each request is read whole (header fields up to 1 MiB), handed to
// the handler with a buffering ResponseWriter, and answered when the handler returns.
// A handler that throws is logged with the client's address and a stack trace, and
// its connection is closed without an answer; the server serves on.

#include <cstdint>
#include <memory>
#include <string_view>

#include "internal/errors/error.h"
#include "internal/http/handler.h"
#include "internal/http/server_options.h"

namespace orvanta::http {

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
