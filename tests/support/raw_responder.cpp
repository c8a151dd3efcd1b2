/*
 * Serves fixed bytes with Boost.Asio on one background thread. A connection passes through a chain
 * of callbacks, from accept to readHead, readBody and writeAnswer, and each callback holds the
 * shared Exchange, which keeps its socket and buffer alive until the chain ends. The answer is set
 * before the thread starts and stays unchanged, so only the list of requests, which the test reads
 * too, needs the mutex.
 */
#include "tests/support/raw_responder.h"

#include <utility>

#include <boost/asio.hpp>

#include <charconv>
#include <mutex>
#include <thread>

#include "internal/text/ascii.h"

namespace orvanta::testsupport {
namespace {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// contentLength reads the Content-Length field of a request head, 0 when there is none.
std::size_t contentLength(std::string_view head) {
  // The request line is scanned like the fields, which does no harm because the text before a
  // colon in it does not equal the field name. A head with "Content-Length: 12" gives 12.
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii::EqualFold(line.substr(0, colon), "content-length")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // from_chars leaves n at 0 when the value does not start with a digit or is too large for
      // it.
      std::size_t n = 0;
      std::from_chars(value.data(), value.data() + value.size(), n);
      return n;
    }
    pos = end + 2;
  }
  return 0;
}

}  // namespace

// ioc is declared first so that it outlives the acceptor, which is built on it.
struct RawResponder::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::string answer;
  std::uint16_t port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> requests;

  // Exchange is one connection: read the request head and body, write the answer, close.
  struct Exchange {
    explicit Exchange(asio::io_context& ioc) : socket(ioc) {}
    tcp::socket socket;
    std::string buffer;
  };

  void accept() {
    auto exchange = std::make_shared<Exchange>(ioc);
    acceptor.async_accept(exchange->socket, [self = this, exchange](boost::system::error_code ec) {
      if (ec) return;
      self->readHead(exchange);
      // Accepting again before this exchange is finished lets several connections be in progress
      // on the one thread.
      self->accept();
    });
  }

  void readHead(std::shared_ptr<Exchange> exchange) {
    asio::async_read_until(exchange->socket, asio::dynamic_buffer(exchange->buffer), "\r\n\r\n",
                           [self = this, exchange](boost::system::error_code ec, std::size_t headEnd) {
                             if (ec) return;
                             // The read may go past the blank line. headEnd counts only the bytes
                             // up to and including it, and whatever follows in the buffer is the
                             // start of the body.
                             std::string head = exchange->buffer.substr(0, headEnd);
                             {
                               std::lock_guard<std::mutex> lock(self->mutex);
                               self->requests.push_back(head);
                             }
                             // With a head of 80 bytes and a Content-Length of 20, want is 100; if
                             // the buffer already holds 90, readBody asks for exactly 10 more.
                             std::size_t want = headEnd + contentLength(head);
                             self->readBody(exchange, want);
                           });
  }

  void readBody(std::shared_ptr<Exchange> exchange, std::size_t want) {
    // This check has to come first: the subtraction below is unsigned and would wrap if the buffer
    // held more than want.
    if (exchange->buffer.size() >= want) {
      writeAnswer(exchange);
      return;
    }
    asio::async_read(exchange->socket, asio::dynamic_buffer(exchange->buffer),
                     asio::transfer_exactly(want - exchange->buffer.size()),
                     [self = this, exchange](boost::system::error_code ec, std::size_t) {
                       if (!ec) self->writeAnswer(exchange);
                     });
  }

  void writeAnswer(std::shared_ptr<Exchange> exchange) {
    // asio::buffer refers to answer without copying it, so the string must stay in place until the
    // write completes.
    asio::async_write(exchange->socket, asio::buffer(answer), [exchange](boost::system::error_code ec, std::size_t) {
      // The connection is closed whether or not the write succeeded. Passing an error code keeps
      // shutdown and close from throwing on the io thread.
      boost::system::error_code ignored;
      exchange->socket.shutdown(tcp::socket::shutdown_both, ignored);
      exchange->socket.close(ignored);
    });
  }
};

RawResponder::RawResponder(std::string answer) : impl_(std::make_unique<Impl>()) {
  impl_->answer = std::move(answer);
  // Port 0 lets the system pick a free port, which can be read back once bind is done.
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // The first accept must be pending before the thread starts, because run returns at once when
  // the context has no work.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

RawResponder::~RawResponder() {
  // stop makes run return without finishing open exchanges. The join must follow before Impl is
  // destroyed, since the thread still uses it.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t RawResponder::port() const { return impl_->port; }

std::string RawResponder::baseURL() const { return "http://127.0.0.1:" + std::to_string(port()) + "/api"; }

std::vector<std::string> RawResponder::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace orvanta::testsupport
