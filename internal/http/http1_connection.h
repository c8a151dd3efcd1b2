#pragma once
// ServeHttp1 speaks HTTP/1 on one accepted connection: it reads a request whole, refuses
// it with a plain answer of its own where the checks of request_checks.h say so (then
// drains what the client still sends and ends), or runs the handler with a
// BufferedResponse and writes the answer, then reads the next request on a kept-alive
// connection. A handler that throws is logged with the client's address and a stack
// trace ("http: panic serving"), and the connection ends without an answer; so does any
// other failure on the connection (reading, parsing, writing), logged in one line that
// also names what the server was doing. No exception leaves ServeHttp1.

// asio's coroutine support uses std::exchange without including its header.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>

#include "internal/http/handler.h"
#include "internal/http/server_options.h"

namespace orvanta::http {

// Http1State is what ServeHttp1 and the server share about one connection.
struct Http1State {
  // stopping, the server's own flag, asks every connection to end after its current
  // answer, which then says "Connection: close".
  const std::atomic<bool>& stopping;
  // waiting reports whether ServeHttp1 waits for a next request of which no byte has
  // arrived, and answered whether it has answered one; both are set and read on the
  // connection's strand only. Closing a waiting connection that has answered cuts nothing.
  bool waiting = false;
  bool answered = false;
};

// ServeHttp1 returns when the connection is done: the client closed it or asked to, an
// answer or a read failed, the server refused a request, or the server is stopping.
// Closing the socket is left to the caller.
boost::asio::awaitable<void> ServeHttp1(boost::asio::ip::tcp::socket& socket, const Handler& handler,
                                        const ServerOptions& options, Http1State& state);

}  // namespace orvanta::http
