#include "internal/http/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/stacktrace.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/http/buffered_response.h"
#include "internal/http/response.h"
#include "internal/http/token.h"
#include "internal/http/url.h"
#include "internal/log/logger.h"

namespace orvanta::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Error answers of the server itself are drained up to this many further request bytes
// before closing, so that a client still sending gets the answer instead of a reset.
constexpr std::size_t kDrainLimit = 16u << 20;

// networkMessage gives the network layer's text for ec with a lower-case first letter,
// the way our error texts are written.
std::string networkMessage(const boost::system::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string formatEndpoint(const tcp::endpoint& ep) {
  asio::ip::address address = ep.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(ep.port());
  return address.to_string() + ":" + std::to_string(ep.port());
}

// HeadRead is how reading a request head ended.
enum class HeadRead { Complete, Folded, TooLarge, Failed };

// readHead reads until buffer holds a whole request head (up to its blank line) and
// looks at the raw bytes for folded header lines. The parser would join a folded line
// to the field before it, while a proxy in front may read it as a field of its own; a
// request the two read differently could smuggle a second one, so folding is refused.
// A bare line feed also ends the head, for the parser to refuse.
HeadRead readHead(tcp::socket& socket, beast::flat_buffer& buffer, std::size_t limit,
                  boost::system::error_code& ec) {
  std::size_t searched = 0;
  while (true) {
    std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
    std::size_t end = data.find("\n\n", searched);
    std::size_t crlf = data.find("\n\r\n", searched);
    if (crlf != std::string_view::npos && (end == std::string_view::npos || crlf < end)) end = crlf;
    if (end != std::string_view::npos) {
      std::string_view head = data.substr(0, end + 1);
      for (std::size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
           at = head.find('\n', at + 1)) {
        if (head[at + 1] == ' ' || head[at + 1] == '\t') return HeadRead::Folded;
      }
      return HeadRead::Complete;
    }
    if (data.size() > limit) return HeadRead::TooLarge;
    searched = data.size() < 2 ? 0 : data.size() - 2;
    std::size_t n = socket.read_some(buffer.prepare(16384), ec);
    buffer.commit(n);
    if (ec) return HeadRead::Failed;
  }
}

bool isHttpParseError(const boost::system::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category();
}

// fillTarget fills path, rawPath and rawQuery from the request target; false when the
// target cannot be read (not origin, absolute or asterisk form, or a broken escape).
bool fillTarget(Request& r) {
  std::string_view target = r.target;
  if (target == "*") {
    r.path = "*";
    return true;
  }
  if (!target.starts_with('/')) {
    std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return false;
    std::string_view afterScheme = target.substr(scheme + 3);
    std::size_t pathStart = afterScheme.find_first_of("/?");
    target = pathStart == std::string_view::npos ? std::string_view() : afterScheme.substr(pathStart);
  }
  std::size_t question = target.find('?');
  std::string_view encodedPath = target.substr(0, question);
  if (question != std::string_view::npos) r.rawQuery = std::string(target.substr(question + 1));
  auto decoded = PathUnescape(encodedPath);
  if (!decoded) return false;
  r.path = std::move(*decoded);
  if (PathEscape(r.path) != encodedPath) r.rawPath = std::string(encodedPath);
  return true;
}

}  // namespace

struct Server::Impl {
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::thread thread;
    std::atomic<bool> finished{false};
    bool closed = false;  // guarded by Impl::mu
  };

  Impl(Handler h, ServerOptions o) : handler(std::move(h)), options(o) {}

  // ioc comes first so that it outlives every socket made on it.
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  asio::steady_timer backoffTimer{ioc};
  std::chrono::milliseconds backoff{0};
  std::string listenAddress;
  std::uint16_t port = 0;
  std::optional<orvanta::Error> acceptError;

  const Handler handler;
  const ServerOptions options;

  std::mutex mu;
  std::condition_variable serveEnded;
  bool stopping = false;  // guarded by mu
  bool serving = false;   // guarded by mu
  std::list<std::shared_ptr<Connection>> connections;  // guarded by mu

  void startAccept() {
    acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      onAccept(ec, std::move(socket));
    });
  }

  static bool isTemporaryAcceptError(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec == asio::error::try_again || ec == asio::error::interrupted ||
           ec == boost::system::errc::too_many_files_open_in_system;
  }

  void onAccept(const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      if (isTemporaryAcceptError(ec)) {
        // Running out of descriptors passes; retry with a growing pause instead of giving up.
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5) : std::min(backoff * 2, std::chrono::milliseconds(1000));
        log::Printf("http: accept error: {}; retrying in {}ms", networkMessage(ec), backoff.count());
        backoffTimer.expires_after(backoff);
        backoffTimer.async_wait([this](const boost::system::error_code& waitError) {
          if (!waitError) startAccept();
        });
        return;
      }
      acceptError = orvanta::Error("accept tcp " + listenAddress + ": " + networkMessage(ec));
      return;
    }
    backoff = std::chrono::milliseconds(0);
    spawn(std::move(socket));
    startAccept();
  }

  void spawn(tcp::socket socket) {
    auto connection = std::make_shared<Connection>(std::move(socket));
    std::lock_guard lock(mu);
    if (stopping) {
      boost::system::error_code ignored;
      connection->socket.close(ignored);
      return;
    }
    // Threads of connections that ended are joined here, so that a long-running server
    // does not collect them.
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->finished.load()) {
        (*it)->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    try {
      connection->thread = std::thread([this, connection] {
        serveConnection(*connection);
        connection->finished.store(true);
      });
    } catch (const std::system_error& e) {
      // Out of threads: this connection is dropped, the server goes on accepting.
      log::Printf("http: cannot serve connection: {}", e.what());
      boost::system::error_code ignored;
      connection->socket.close(ignored);
      return;
    }
    connections.push_back(connection);
  }

  void closeConnection(Connection& c) {
    std::lock_guard lock(mu);
    if (c.closed) return;
    boost::system::error_code ignored;
    c.socket.shutdown(tcp::socket::shutdown_both, ignored);
    c.socket.close(ignored);
    c.closed = true;
  }

  // answerAndClose sends one of the server's own plain answers, then ends the connection.
  void answerAndClose(Connection& c, int status, beast::flat_buffer& buffer) {
    std::string text = std::to_string(status) + " " + std::string(StatusText(status));
    std::string answer = "HTTP/1.1 " + text +
                         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(text.size()) + "\r\n\r\n" + text;
    boost::system::error_code ec;
    asio::write(c.socket, asio::buffer(answer), ec);
    if (!ec) {
      c.socket.shutdown(tcp::socket::shutdown_send, ec);
      // Reading on until the client closes keeps its unread request bytes from turning
      // the close into a reset that would destroy the answer on its way.
      std::size_t drained = 0;
      std::array<char, 16384> scratch;
      buffer.clear();
      while (!ec && drained < kDrainLimit) drained += c.socket.read_some(asio::buffer(scratch), ec);
    }
    closeConnection(c);
  }

  void logFailure(const std::string& remote, std::string_view what) {
    std::string trace = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
    while (!trace.empty() && trace.back() == '\n') trace.pop_back();
    log::Line("http: panic serving " + remote + ": " + std::string(what) + "\n" + trace);
  }

  void serveConnection(Connection& c) {
    boost::system::error_code ec;
    std::string remote = formatEndpoint(c.socket.remote_endpoint(ec));
    beast::flat_buffer buffer;
    while (true) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(
          std::min<std::size_t>(options.headerLimit, std::numeric_limits<std::uint32_t>::max())));
      parser.body_limit(options.bodyLimit);

      HeadRead head = readHead(c.socket, buffer, options.headerLimit, ec);
      if (head == HeadRead::Failed) break;
      if (head == HeadRead::TooLarge) {
        answerAndClose(c, 431, buffer);
        break;
      }
      if (head == HeadRead::Folded) {
        answerAndClose(c, 400, buffer);
        break;
      }
      bhttp::read_header(c.socket, buffer, parser, ec);
      // A transfer coding other than a final chunked one leaves the body's length unknown;
      // reading it as empty would serve whatever follows as a request of its own.
      if (!ec && parser.get().count(bhttp::field::transfer_encoding) != 0 && !parser.chunked()) {
        answerAndClose(c, 400, buffer);
        break;
      }
      if (!ec && !parser.is_done()) {
        auto expect = parser.get()[bhttp::field::expect];
        if (parser.get().version() >= 11 && EqualFoldAscii(std::string_view(expect.data(), expect.size()), "100-continue")) {
          static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          asio::write(c.socket, asio::buffer(kContinue.data(), kContinue.size()), ec);
          if (ec) break;
        }
        bhttp::read(c.socket, buffer, parser, ec);
      }
      if (ec) {
        if (ec == bhttp::error::header_limit) {
          answerAndClose(c, 431, buffer);
        } else if (ec == bhttp::error::body_limit) {
          answerAndClose(c, 413, buffer);
        } else if (isHttpParseError(ec) && ec != bhttp::error::end_of_stream &&
                   ec != bhttp::error::partial_message) {
          answerAndClose(c, 400, buffer);
        }
        break;
      }

      bhttp::request<bhttp::string_body> message = parser.release();
      Request request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      if (!fillTarget(request)) {
        answerAndClose(c, 400, buffer);
        break;
      }
      for (const auto& field : message) {
        request.headers.Add(std::string_view(field.name_string().data(), field.name_string().size()),
                            std::string(field.value()));
      }
      request.body = std::move(message.body());
      request.remoteAddr = remote;

      BufferedResponse response;
      bool failed = false;
      try {
        handler(response, request);
      } catch (const std::exception& e) {
        logFailure(remote, e.what());
        failed = true;
      } catch (...) {
        logFailure(remote, "unknown failure");
        failed = true;
      }
      if (failed) break;

      bool keepAlive = message.keep_alive() && !response.WantsClose();
      std::string wire = response.Serialize(request.method, message.version(), keepAlive);
      asio::write(c.socket, asio::buffer(wire), ec);
      if (ec || !keepAlive) break;
    }
    closeConnection(c);
  }
};

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

Server::~Server() {
  Shutdown();
  std::unique_lock lock(impl_->mu);
  impl_->serveEnded.wait(lock, [&] { return !impl_->serving; });
  boost::system::error_code ignored;
  impl_->acceptor.close(ignored);
}

Status Server::Listen(std::string_view address) {
  Impl& s = *impl_;
  std::string where(address);
  auto fail = [&](std::string_view op, std::string message) {
    return Fail("listen tcp " + where + ": " + std::string(op) + (op.empty() ? "" : ": ") + message);
  };
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("", "missing port in address");
  std::string_view host = address.substr(0, colon);
  std::string_view portText = address.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  unsigned long portNumber = 0;
  if (portText.empty() || portText.size() > 5) return fail("", "invalid port \"" + std::string(portText) + "\"");
  for (char ch : portText) {
    if (ch < '0' || ch > '9') return fail("", "invalid port \"" + std::string(portText) + "\"");
    portNumber = portNumber * 10 + static_cast<unsigned long>(ch - '0');
  }
  if (portNumber > 65535) return fail("", "invalid port \"" + std::string(portText) + "\"");
  auto port = static_cast<std::uint16_t>(portNumber);

  std::vector<tcp::endpoint> candidates;
  boost::system::error_code ec;
  if (host.empty()) {
    // Every address: one dual-stack socket where the system has IPv6, else IPv4 only.
    candidates.emplace_back(asio::ip::address_v6::any(), port);
    candidates.emplace_back(asio::ip::address_v4::any(), port);
  } else {
    asio::ip::address literal = asio::ip::make_address(std::string(host), ec);
    if (!ec) {
      candidates.emplace_back(literal, port);
    } else {
      tcp::resolver resolver(s.ioc);
      auto results = resolver.resolve(std::string(host), std::to_string(port), ec);
      if (ec) return fail("lookup " + std::string(host), networkMessage(ec));
      for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) candidates.push_back(entry.endpoint());
      }
      for (const auto& entry : results) {
        if (entry.endpoint().address().is_v6()) candidates.push_back(entry.endpoint());
      }
    }
  }

  std::optional<orvanta::Error> firstError;
  for (const tcp::endpoint& endpoint : candidates) {
    tcp::acceptor acceptor(s.ioc);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) {
      if (!firstError) firstError = fail("socket", networkMessage(ec)).error();
      continue;
    }
    if (endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
      boost::system::error_code ignored;
      acceptor.set_option(asio::ip::v6_only(false), ignored);
    }
#if !defined(_WIN32)
    // On Windows this option would let another program take the port over; elsewhere it
    // only allows a restart while old connections linger.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    acceptor.bind(endpoint, ec);
    if (ec) {
      // A bind failure (port taken, no permission) is the answer; a missing IPv6 stack
      // shows at open and falls back to the next candidate instead.
      return fail("bind", networkMessage(ec));
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("listen", networkMessage(ec));
    s.port = acceptor.local_endpoint(ec).port();
    s.listenAddress = where;
    s.acceptor = std::move(acceptor);
    return {};
  }
  if (firstError) return std::unexpected(*firstError);
  return fail("", "no address to listen on");
}

std::uint16_t Server::Port() const { return impl_->port; }

Status Server::Serve() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (s.stopping) return {};
    if (!s.acceptor.is_open()) return Fail("http: server is not listening");
    s.serving = true;
  }
  s.startAccept();
  s.ioc.run();
  boost::system::error_code ignored;
  s.acceptor.close(ignored);
  std::optional<orvanta::Error> failure = s.acceptError;
  {
    std::lock_guard lock(s.mu);
    s.serving = false;
  }
  s.serveEnded.notify_all();
  if (failure) return std::unexpected(*failure);
  return {};
}

void Server::Shutdown() {
  Impl& s = *impl_;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
    for (auto& connection : s.connections) {
      if (!connection->closed) {
        boost::system::error_code ignored;
        // Shutting the socket down wakes the connection's thread from its blocking read;
        // the thread then closes the socket itself.
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
      }
      threads.push_back(std::move(connection->thread));
    }
    s.connections.clear();
  }
  s.ioc.stop();
  for (std::thread& t : threads) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

}  // namespace orvanta::http
