#include "internal/http/server.h"

// asio's coroutine support uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/http/http1_connection.h"
#include "internal/http/loop_pool.h"
#include "internal/log/logger.h"
#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// networkMessage gives the network layer's text for ec with a lower-case first letter,
// the way our error texts are written.
std::string networkMessage(const boost::system::error_code& ec) { return ascii::LowerFirst(ec.message()); }

bool isTemporaryAcceptError(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted || ec == asio::error::try_again || ec == asio::error::interrupted ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// A connection opened just before an orderly stop gets this long to send its request.
constexpr std::chrono::seconds kNewConnectionGrace{1};

}  // namespace

struct Server::Impl {
  // Connection is an accepted socket, listed so that stopping can reach it. Its every
  // step runs on its strand, and so does whatever the server does to it: a loop may have
  // several threads.
  struct Connection {
    Connection(tcp::socket s, const std::atomic<bool>& stopping)
        : socket(std::move(s)), strand(asio::make_strand(socket.get_executor())), state{stopping} {}
    tcp::socket socket;
    asio::strand<tcp::socket::executor_type> strand;
    Http1State state;                                        // used on strand only
    bool closed = false;                                     // guarded by Impl::mu
    std::list<std::shared_ptr<Connection>>::iterator entry;  // guarded by Impl::mu
  };

  Impl(Handler h, ServerOptions o) : handler(std::move(h)), options(o) {
    // A handler may wait on the platform for seconds: it runs in a Blocking scope of its
    // loop, so that the loop's other connections get a helper thread meanwhile.
    for (std::size_t i = 0; i < pool.Size(); ++i) {
      loopHandlers.push_back([this, &loop = pool.At(i)](ResponseWriter& w, const Request& r) {
        LoopPool::Blocking blocking(pool, loop);
        handler(w, r);
        answered.fetch_add(1, std::memory_order_relaxed);
      });
    }
  }

  // pool comes first so that its loops outlive every socket made on them.
  LoopPool pool;
  const Handler handler;
  const ServerOptions options;
  std::vector<Handler> loopHandlers;  // handler, for the connections of each loop

  // The acceptor, its timers and the fields below them are used on acceptStrand only.
  asio::strand<asio::io_context::executor_type> acceptStrand{asio::make_strand(pool.At(0).Context())};
  tcp::acceptor acceptor{pool.At(0).Context()};
  asio::steady_timer backoffTimer{pool.At(0).Context()};
  asio::steady_timer graceTimer{pool.At(0).Context()};
  std::chrono::milliseconds backoff{0};
  std::string listenAddress;
  std::uint16_t port = 0;
  std::optional<orvanta::Error> acceptError;
  // nextLoop picks the loop of the next accepted connection, in turn.
  std::size_t nextLoop = 0;

  // stopping is set once by Drain or Shutdown; every connection reads it.
  std::atomic<bool> stopping{false};
  // answered counts the requests handled; answeredAtStop is its value when stopping began.
  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> answeredAtStop{0};

  mutable std::mutex mu;
  std::condition_variable serveEnded;
  bool closedHard = false;                             // guarded by mu
  bool accepting = true;                               // guarded by mu
  bool serving = false;                                // guarded by mu
  std::list<std::shared_ptr<Connection>> connections;  // guarded by mu

  void startAccept() {
    const std::size_t loop = nextLoop;
    nextLoop = (nextLoop + 1) % pool.Size();
    acceptor.async_accept(
        pool.At(loop).Context(),
        asio::bind_executor(acceptStrand, [this, loop](const boost::system::error_code& ec, tcp::socket socket) {
          onAccept(ec, std::move(socket), loop);
        }));
  }

  void onAccept(const boost::system::error_code& ec, tcp::socket socket, std::size_t loop) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      backoff = std::chrono::milliseconds(0);
      spawn(std::move(socket), loop);
    }
    // A stopping server takes no more connections.
    if (stopping.load()) return;
    if (ec) {
      if (isTemporaryAcceptError(ec)) {
        // Running out of descriptors passes; retry with a growing pause instead of giving up.
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(backoff * 2, std::chrono::milliseconds(1000));
        log::Printf("http: accept error: {}; retrying in {}ms", networkMessage(ec), backoff.count());
        backoffTimer.expires_after(backoff);
        backoffTimer.async_wait(asio::bind_executor(acceptStrand, [this](const boost::system::error_code& waitError) {
          if (!waitError && !stopping.load()) startAccept();
        }));
        return;
      }
      acceptError = orvanta::Error("accept tcp " + listenAddress + ": " + networkMessage(ec));
      stop();
      return;
    }
    startAccept();
  }

  void spawn(tcp::socket socket, std::size_t loop) {
    auto connection = std::make_shared<Connection>(std::move(socket), stopping);
    {
      std::lock_guard lock(mu);
      if (closedHard) {
        boost::system::error_code ignored;
        connection->socket.close(ignored);
        return;
      }
      connection->entry = connections.insert(connections.end(), connection);
    }
    asio::co_spawn(connection->strand, serve(connection, loopHandlers[loop]),
                   [this, connection](std::exception_ptr failure) {
                     // Only running out of memory gets here: handler failures are caught where they run.
                     if (failure) closeConnection(*connection);
                   });
  }

  asio::awaitable<void> serve(std::shared_ptr<Connection> connection, const Handler& loopHandler) {
    co_await ServeHttp1(connection->socket, loopHandler, options, connection->state);
    closeConnection(*connection);
  }

  // closeConnection runs on c's strand.
  void closeConnection(Connection& c) {
    std::lock_guard lock(mu);
    if (c.closed) return;
    boost::system::error_code ignored;
    c.socket.shutdown(tcp::socket::shutdown_both, ignored);
    c.socket.close(ignored);
    c.closed = true;
    connections.erase(c.entry);
    stopWhenDrained();
  }

  // drain begins an orderly stop: connections take no further request, and the listener
  // closes on its strand.
  void drain() {
    {
      std::lock_guard lock(mu);
      if (stopping.load()) return;
      answeredAtStop = answered.load();
      stopping = true;
    }
    asio::post(acceptStrand, [this] { stopAccepting(); });
  }

  // stopAccepting runs on acceptStrand. Connections that finished their handshake are
  // taken first: their clients have sent, or are sending, a request, and closing the
  // listener would reset them.
  void stopAccepting() {
    boost::system::error_code ec;
    acceptor.cancel(ec);
    acceptor.non_blocking(true, ec);
    while (!ec) {
      const std::size_t loop = nextLoop;
      tcp::socket socket(pool.At(loop).Context());
      acceptor.accept(socket, ec);
      if (ec) break;
      nextLoop = (nextLoop + 1) % pool.Size();
      spawn(std::move(socket), loop);
    }
    acceptor.close(ec);
    backoffTimer.cancel();
    closeWaiting(false);
    // A new connection gets a moment to send the request it was opened for.
    graceTimer.expires_after(kNewConnectionGrace);
    graceTimer.async_wait(asio::bind_executor(acceptStrand, [this](const boost::system::error_code& waitError) {
      if (!waitError) closeWaiting(true);
    }));
    std::lock_guard lock(mu);
    accepting = false;
    stopWhenDrained();
  }

  // closeWaiting closes, on their strands, the connections that wait for a request with
  // no byte of one in sight: those that have answered one, and new ones too when told.
  void closeWaiting(bool newOnesToo) {
    std::lock_guard lock(mu);
    for (const auto& connection : connections) {
      asio::post(connection->strand, [connection, newOnesToo] {
        Connection& c = *connection;
        boost::system::error_code ec;
        if (!c.state.waiting || !(c.state.answered || newOnesToo) || c.socket.available(ec) != 0) return;
        c.socket.shutdown(tcp::socket::shutdown_both, ec);
      });
    }
  }

  // stopWhenDrained ends serving once an orderly stop has closed the listener and the
  // last connection; mu is held.
  void stopWhenDrained() {
    if (stopping.load() && !accepting && connections.empty()) pool.Stop();
  }

  // stop ends serving at once: no more connections are taken, open ones are shut on
  // their strands where their loops still run, and every loop thread leaves its loop
  // once its current step is done. Connections left open close with the server.
  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
      closedHard = true;
      for (const auto& connection : connections) {
        asio::post(connection->strand, [connection] {
          boost::system::error_code ignored;
          connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
        });
      }
    }
    pool.Stop();
  }
};

Server::Server(Handler handler, ServerOptions options) : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

Server::~Server() {
  Shutdown();
  std::unique_lock lock(impl_->mu);
  impl_->serveEnded.wait(lock, [&] { return !impl_->serving; });
  lock.unlock();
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
      tcp::resolver resolver(s.pool.At(0).Context());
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
    tcp::acceptor acceptor(s.pool.At(0).Context());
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
    if (s.stopping.load()) return {};
    if (!s.acceptor.is_open()) return Fail("http: server is not listening");
    s.serving = true;
  }
  asio::post(s.acceptStrand, [&s] { s.startAccept(); });
  s.pool.Run();
  boost::system::error_code ignored;
  s.acceptor.close(ignored);
  std::optional<orvanta::Error> failure = s.acceptError;
  {
    // Notified under the lock: ~Server may destroy the condition the moment it sees
    // serving end.
    std::lock_guard lock(s.mu);
    s.serving = false;
    s.serveEnded.notify_all();
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

void Server::Shutdown() { impl_->stop(); }

void Server::Drain() { impl_->drain(); }

Server::StopProgress Server::Progress() const {
  std::lock_guard lock(impl_->mu);
  return StopProgress{
      .finished = impl_->stopping.load() ? impl_->answered.load() - impl_->answeredAtStop.load() : 0,
      .open = impl_->connections.size(),
  };
}

}  // namespace orvanta::http
