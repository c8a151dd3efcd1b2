#pragma once
// Server serves plain HTTP/1.1: it accepts connections and hands each to a loop of its
// LoopPool in turn, where ServeHttp1 reads its requests, runs the handler and writes the
// answers. Requests on different connections run at the same time, requests on one
// kept-alive connection one after another, read, handled and answered on one thread; a
// handler that waits (on the platform, say) holds up its loop's other connections for a
// millisecond at most. Each request is read whole (header fields up to 1 MiB), handed to
// the handler with a buffering ResponseWriter, and answered when the handler returns.
// A handler that throws is logged with the client's address and a stack trace, and
// its connection is closed without an answer; the server serves on. Drain stops it in
// order, Shutdown at once.

#include <cstddef>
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
  // Shutdown stops serving at once: no more connections are taken, open ones are shut,
  // and requests in flight get no answer (used by tests and tools).
  void Shutdown();
  // Drain stops serving in order: it stops accepting at once, closes idle kept-alive
  // connections, and lets every request in flight finish, each connection closed after
  // its answer ("Connection: close"); a connection opened just before gets a second to
  // send its request. Serve returns once the last connection has ended. Drain waits for
  // none of it and may be called from any thread; it bounds no time, which is the
  // caller's to do (Shutdown, or ending the process).
  void Drain();
  // StopProgress tells how far a stop has come: the requests handled since it began,
  // and the connections still open.
  struct StopProgress {
    std::size_t finished = 0;
    std::size_t open = 0;
  };
  StopProgress Progress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::http
