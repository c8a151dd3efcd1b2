/*
 * Speaks HTTP/1.1 to a loopback port in a blocking style built on asynchronous Asio calls. A Link
 * starts an operation and then drives its own io_context through run, which sets the time limit.
 * Send uses a Link for a single request, TestConnection keeps one for several, and RawExchange
 * sends bytes as given and returns the reply unparsed. Send and TestConnection report a failed
 * connect, write or read as text in the response's error.
 */
#include "tests/support/test_client.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

#include "internal/text/ascii.h"

namespace orvanta::testsupport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

bool hasHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii::EqualFold(key, name)) return true;
  }
  return false;
}

// Link is one client connection whose every step is bounded by its time-out.
struct Link {
  asio::io_context ioc;
  tcp::socket socket{ioc};
  beast::flat_buffer buffer;
  std::uint16_t port = 0;
  std::chrono::milliseconds stepTimeout = kClientTimeout;

  // run drives the started operations until they finish or timeout passes; on time-out
  // the socket is closed, which ends them with an error.
  bool run(std::chrono::milliseconds timeout) {
    // A context that has run out of work stays stopped, and run_for would return immediately
    // without this.
    ioc.restart();
    ioc.run_for(timeout);
    // The context counts as stopped once no work is left, so anything else means that time ran out
    // with an operation pending.
    if (ioc.stopped()) return true;
    boost::system::error_code ignored;
    socket.close(ignored);
    ioc.restart();
    // Runs the handlers of the aborted operations now, while the callers' local variables they
    // refer to still exist.
    ioc.run();
    return false;
  }

  boost::system::error_code connect(std::uint16_t p) {
    port = p;
    boost::system::error_code result = asio::error::timed_out;
    socket.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), p),
                         [&](const boost::system::error_code& ec) { result = ec; });
    run(stepTimeout);
    return result;
  }

  std::string requestText(const std::string& method, const std::string& target, const HeaderList& headers,
                          const std::string& body, bool closeAfter) {
    std::string out = method + " " + target + " HTTP/1.1\r\n";
    // Each default field gives way to one from the caller, so a test can send a Host or
    // Content-Length of its own choosing.
    if (!hasHeader(headers, "Host")) out += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // These methods state a length even for an empty body: a bare POST gets "Content-Length: 0", a
    // bare GET gets no such field.
    bool wantsLength = !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (wantsLength && !hasHeader(headers, "Content-Length") && !hasHeader(headers, "Transfer-Encoding")) {
      out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    if (closeAfter && !hasHeader(headers, "Connection")) out += "Connection: close\r\n";
    for (const auto& [key, value] : headers) out += key + ": " + value + "\r\n";
    out += "\r\n";
    out += body;
    return out;
  }

  TestResponse exchange(const std::string& method, const std::string& target, const HeaderList& headers,
                        const std::string& body, bool closeAfter) {
    TestResponse response;
    std::string request = requestText(method, target, headers, body, closeAfter);
    boost::system::error_code writeError = asio::error::timed_out;
    asio::async_write(socket, asio::buffer(request),
                      [&](const boost::system::error_code& ec, std::size_t) { writeError = ec; });
    // run must be evaluated first, since writeError gets its real value from the handler that run
    // calls.
    if (!run(stepTimeout) || writeError) {
      response.error = "write: " + writeError.message();
      return response;
    }
    while (true) {
      // A Beast parser reads one message only, so each pass needs a new one. The buffer belongs to
      // the Link and carries bytes read beyond this message over to the next.
      bhttp::response_parser<bhttp::string_body> parser;
      // 16u << 20 is 16,777,216 bytes (16 MiB), which leaves room for tests with very large
      // headers.
      parser.header_limit(16u << 20);
      // No limit. An unset one (boost::none) made Beast 1.74 refuse some plain answers with
      // "body limit exceeded"; the largest value means the same without that.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      // An answer to HEAD may state a Content-Length yet carries no body; without skip the parser
      // would wait for one.
      if (method == "HEAD") parser.skip(true);
      boost::system::error_code readError = asio::error::timed_out;
      bhttp::async_read(socket, buffer, parser,
                        [&](const boost::system::error_code& ec, std::size_t) { readError = ec; });
      if (!run(stepTimeout) || readError) {
        response.error = "read: " + readError.message();
        return response;
      }
      auto& message = parser.get();
      // 101 counts as final, because the connection then changes protocol and no further HTTP
      // answer follows.
      int status = static_cast<int>(message.result_int());
      // An interim answer (100 Continue) is followed by the real one.
      if (status >= 100 && status < 200 && status != 101) continue;
      response.status = status;
      response.reason = std::string(message.reason());
      for (const auto& field : message) {
        response.headers.Add(std::string(field.name_string()), std::string(field.value()));
      }
      response.body = std::move(message.body());
      return response;
    }
  }
};

}  // namespace

// The link lasts for this one call, so the request asks for "Connection: close" unless headers has
// a Connection field. timeout applies to the connect, the write and each read separately, so the
// whole call can take longer.
TestResponse Send(std::uint16_t port, std::string method, std::string target, HeaderList headers, std::string body,
                  std::chrono::milliseconds timeout) {
  Link link;
  link.stepTimeout = timeout;
  if (auto ec = link.connect(port)) {
    TestResponse failed;
    failed.error = "connect: " + ec.message();
    return failed;
  }
  return link.exchange(method, target, headers, body, true);
}

std::string RawExchange(std::uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout) {
  Link link;
  // A failed connect gives the same empty string as a server that closes without sending anything.
  if (link.connect(port)) return {};
  std::string received;
  std::array<char, 16384> chunk;
  // Reading starts at once, alongside writing, so that an answer sent while the request is
  // still going out is not lost.
  std::function<void()> readMore = [&] {
    link.socket.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code& ec, std::size_t n) {
      // The end of the stream arrives as an error too, and that is what ends the chain of reads.
      received.append(chunk.data(), n);
      if (!ec) readMore();
    });
  };
  asio::async_write(link.socket, asio::buffer(bytes.data(), bytes.size()),
                    [&](const boost::system::error_code& ec, std::size_t) {
                      boost::system::error_code ignored;
                      // Closing only the sending side tells the server that no more bytes will
                      // come, while its answer can still be read.
                      if (!ec) link.socket.shutdown(tcp::socket::shutdown_send, ignored);
                    });
  readMore();
  // A time-out is not reported: the caller gets what had arrived by then. If the server keeps the
  // connection open, the call lasts the full timeout.
  link.run(timeout);
  return received;
}

struct TestConnection::Impl {
  Link link;
  boost::system::error_code connectError;
};

TestConnection::TestConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  // A constructor has no result to return, so the error is kept and every Send reports it.
  impl_->connectError = impl_->link.connect(port);
}

TestConnection::~TestConnection() = default;

TestResponse TestConnection::Send(std::string method, std::string target, HeaderList headers, std::string body) {
  if (impl_->connectError) {
    TestResponse failed;
    failed.error = "connect: " + impl_->connectError.message();
    return failed;
  }
  return impl_->link.exchange(method, target, headers, body, false);
}

// Tries to read one byte: an error means closed, while a byte that arrives is dropped and means
// open. When nothing happens within timeout, run closes the client's own socket, so the connection
// cannot be used after that.
bool TestConnection::ClosedByServer(std::chrono::milliseconds timeout) {
  // Bytes left over from an earlier read are still unparsed, so the result is false without
  // touching the socket.
  if (impl_->link.buffer.size() > 0) return false;
  std::array<char, 1> one;
  bool closed = false;
  bool done = false;
  impl_->link.socket.async_read_some(asio::buffer(one), [&](const boost::system::error_code& ec, std::size_t) {
    done = true;
    closed = static_cast<bool>(ec);
  });
  bool finished = impl_->link.run(timeout);
  return finished && done && closed;
}

}  // namespace orvanta::testsupport
