#include "internal/http/http1_connection.h"

// Asio allocates coroutine frames with its own operator new and frees them with the
// matching delete; GCC 12 pairs the delete with the global new and warns wrongly.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/buffered_response.h"
#include "internal/http/request_checks.h"
#include "internal/http/response.h"
#include "internal/log/logger.h"
#include "internal/sys/stack_trace.h"
#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Refused requests are drained up to this many further bytes before the connection
// ends, so that a client still sending gets the answer instead of a reset.
constexpr std::size_t kDrainLimit = 16u << 20;

// kReadChunk is how much room each read of a request head offers; a head of common size
// arrives in one read, and idle kept-alive connections hold little.
constexpr std::size_t kReadChunk = 4096;
// kBodyReadChunk is how much room each read of a request body offers.
constexpr std::size_t kBodyReadChunk = 64u << 10;

std::string formatEndpoint(const tcp::endpoint& ep) {
  asio::ip::address address = ep.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(ep.port());
  return address.to_string() + ":" + std::to_string(ep.port());
}

// readHead reads until buffer holds a whole request head (up to its blank line), or
// until ScanHead finds it too large or folded; Partial when the read failed. Empty lines
// before the request line are dropped, as HTTP/1.1 asks of a server: some clients end a
// body with a line break that its length does not count.
asio::awaitable<HeadScan> readHead(tcp::socket& socket, beast::flat_buffer& buffer, std::size_t limit) {
  std::size_t searched = 0;
  std::size_t skipped = 0;
  while (true) {
    if (searched == 0) {
      std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
      const std::size_t blank = std::min(data.find_first_not_of("\r\n"), data.size());
      buffer.consume(blank);
      skipped += blank;
      if (skipped > limit) co_return HeadScan::TooLarge;
    }
    std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
    const HeadScan scan = ScanHead(data, searched, limit);
    if (scan != HeadScan::Partial) co_return scan;
    searched = data.size() < 2 ? 0 : data.size() - 2;
    boost::system::error_code ec;
    std::size_t n =
        co_await socket.async_read_some(buffer.prepare(kReadChunk), asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(n);
    if (ec) co_return HeadScan::Partial;
  }
}

// refuse sends one of the server's own plain answers and drains what the client still
// sends: reading on until the client closes keeps its unread request bytes from turning
// the close into a reset that would destroy the answer on its way.
asio::awaitable<void> refuse(tcp::socket& socket, int status, beast::flat_buffer& buffer) {
  std::string text = std::to_string(status) + " " + std::string(StatusText(status));
  std::string answer = "HTTP/1.1 " + text +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(text.size()) + "\r\n\r\n" + text;
  boost::system::error_code ec;
  co_await asio::async_write(socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::size_t drained = 0;
  std::vector<char> scratch(16384);
  buffer.clear();
  while (!ec && drained < kDrainLimit) {
    drained += co_await socket.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
  }
}

void logFailure(const std::string& remote, std::string_view what) {
  log::LineWithTrace("http: panic serving " + remote + ": " + std::string(what), sys::StackTrace());
}

// readBody hands the parser the rest of the request, reading on while it needs more.
// A chunked body's framing is measured before the parser sees it, so that a line or
// trailer past its bound is refused before it is buffered; read tells how it ended.
asio::awaitable<void> readBody(tcp::socket& socket, beast::flat_buffer& buffer, RequestParser& parser,
                               std::optional<ChunkedFraming>& framing, RequestRead& read) {
  parser.eager(true);
  boost::system::error_code ec;
  // Bytes already buffered after the head are the body's first.
  std::size_t fresh = buffer.size();
  while (true) {
    if (framing) {
      std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
      read.body = framing->Scan(data.substr(data.size() - fresh));
      if (read.body != BodyScan::Fine) co_return;
    }
    if (buffer.size() != 0) {
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec == bhttp::error::need_more) ec.clear();
      if (ec || parser.is_done()) break;
    }
    fresh =
        co_await socket.async_read_some(buffer.prepare(kBodyReadChunk), asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(fresh);
    if (ec) {
      // A client that ends early leaves the message cut short, as the parser tells.
      if (ec == asio::error::eof) parser.put_eof(ec);
      break;
    }
  }
  read.error = ec;
}

// runHandler runs the handler for one request; false when it failed, which was logged.
bool runHandler(const Handler& handler, BufferedResponse& response, const Request& request) {
  try {
    handler(response, request);
    return true;
  } catch (const std::exception& e) {
    logFailure(request.remoteAddr, e.what());
  } catch (...) {
    logFailure(request.remoteAddr, "unknown failure");
  }
  return false;
}

// writeAnswer sends head and body in one gathered write, without copying the body. Most
// answers fit the socket's send buffer and go out at once, without a trip through the
// loop; only the rest of a larger one waits there for the client to read.
asio::awaitable<void> writeAnswer(tcp::socket& socket, std::string_view head, std::string_view body,
                                  boost::system::error_code& ec) {
  std::array<asio::const_buffer, 2> wire{asio::buffer(head.data(), head.size()),
                                         asio::buffer(body.data(), body.size())};
  std::size_t sent = socket.write_some(wire, ec);
  if (ec == asio::error::would_block) {
    ec.clear();
    sent = 0;
  }
  if (ec || sent == head.size() + body.size()) co_return;
  if (sent < head.size()) {
    wire[0] += sent;
  } else {
    wire[0] = asio::const_buffer();
    wire[1] += sent - head.size();
  }
  co_await asio::async_write(socket, wire, asio::redirect_error(asio::use_awaitable, ec));
}

// serveRequests answers the requests of one connection in turn; stage names what it is
// doing, for the log line of a failure that escapes it.
asio::awaitable<void> serveRequests(tcp::socket& socket, const Handler& handler, const ServerOptions& options,
                                    Http1State& state, const std::string& remote, std::string_view& stage) {
  boost::system::error_code ec;
  auto onError = asio::redirect_error(asio::use_awaitable, ec);
  beast::flat_buffer buffer;
  while (true) {
    stage = "reading the request head";
    RequestParser parser;
    parser.header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(options.headerLimit, std::numeric_limits<std::uint32_t>::max())));
    parser.body_limit(options.bodyLimit);

    // Wait for the next request. A stopping server ends an idle kept-alive connection
    // here; a new one still gets to send the request it was opened for.
    if (buffer.size() == 0) {
      if (state.answered && state.stopping.load()) co_return;
      state.waiting = true;
      buffer.commit(co_await socket.async_read_some(buffer.prepare(kReadChunk), onError));
      state.waiting = false;
      if (ec) co_return;
    }

    // Read and parse the head
    RequestRead read;
    read.head = co_await readHead(socket, buffer, options.headerLimit);
    if (read.head == HeadScan::Partial) co_return;
    Request request;
    std::size_t headSize = 0;
    if (read.head == HeadScan::Complete) {
      // The whole head is in the buffer: it is parsed where it lies, without a trip
      // through the loop. A parser that still wants more reads the end of the head
      // otherwise than ScanHead (a bare line feed), and refuses it.
      ec.clear();
      headSize = parser.put(buffer.data(), ec);
      buffer.consume(headSize);
      // The header fields are taken now: fields in a chunked body's trailer are not
      // header fields, and a Cookie sent there must not count as one.
      if (!ec) {
        const RequestParser::value_type& message = parser.get();
        for (const auto& field : message) {
          request.headers.Add(std::string_view(field.name_string().data(), field.name_string().size()),
                              std::string(field.value()));
        }
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        read.targetReadable = FillTarget(request);
      }
      read.error = ec;
    }
    if (std::optional<int> status = Refusal(read, parser)) {
      co_await refuse(socket, *status, buffer);
      co_return;
    }
    if (ec) co_return;

    // Read the body
    if (!parser.is_done()) {
      stage = "reading the request body";
      auto expect = parser.get()[bhttp::field::expect];
      if (parser.get().version() >= 11 &&
          ascii::EqualFold(std::string_view(expect.data(), expect.size()), "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(kContinue.data(), kContinue.size()), onError);
        if (ec) co_return;
      }
      std::optional<ChunkedFraming> framing;
      if (parser.chunked()) {
        const auto fields = static_cast<std::size_t>(std::distance(parser.get().begin(), parser.get().end()));
        framing.emplace(options.headerLimit - std::min(headSize, options.headerLimit),
                        kFieldCountLimit - std::min(fields, kFieldCountLimit));
      }
      co_await readBody(socket, buffer, parser, framing, read);
      ec = read.error;
      read.bodyRead = true;
      if (std::optional<int> status = Refusal(read, parser)) {
        co_await refuse(socket, *status, buffer);
        co_return;
      }
      if (ec) co_return;
    }

    // Answer
    bhttp::request<bhttp::string_body> message = parser.release();
    request.body = std::move(message.body());
    request.remoteAddr = remote;
    BufferedResponse response;
    if (!runHandler(handler, response, request)) co_return;
    stage = "writing the answer";
    const bool keepAlive = message.keep_alive() && !response.WantsClose() && !state.stopping.load();
    const std::string head = response.SerializeHead(request.method, message.version(), keepAlive);
    co_await writeAnswer(socket, head, response.WireBody(request.method), ec);
    if (ec || !keepAlive) co_return;
    state.answered = true;
  }
}

}  // namespace

asio::awaitable<void> ServeHttp1(tcp::socket& socket, const Handler& handler, const ServerOptions& options,
                                 Http1State& state) {
  boost::system::error_code ec;
  const std::string remote = formatEndpoint(socket.remote_endpoint(ec));
  // Writes are tried at once and never wait on the thread: a client that does not read
  // holds no loop thread.
  socket.non_blocking(true, ec);
  // A failure outside the handler (the parser, memory) ends this connection alone.
  std::string_view stage;
  try {
    co_await serveRequests(socket, handler, options, state, remote, stage);
  } catch (const std::exception& e) {
    log::Line("http: panic serving " + remote + ": " + std::string(stage) + ": " + e.what());
  } catch (...) {
    log::Line("http: panic serving " + remote + ": " + std::string(stage) + ": unknown failure");
  }
}

}  // namespace orvanta::http
