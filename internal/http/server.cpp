#include "internal/http/server.h"

// asio's coroutine support uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
#include "internal/http/url.h"
#include "internal/log/logger.h"
#include "internal/sys/memory.h"
#include "internal/sys/stack_trace.h"
#include "internal/text/ascii.h"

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
  return ascii::LowerFirst(ec.message());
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

// kReadChunk is how much room each read of a request head offers; a head of common size
// arrives in one read, and idle kept-alive connections hold little.
constexpr std::size_t kReadChunk = 4096;

// onlyChunked tells whether a request names chunked as its only transfer coding, in one
// field: the one coding the server can undo.
bool onlyChunked(const bhttp::request_parser<bhttp::string_body>::value_type& message) {
  if (message.count(bhttp::field::transfer_encoding) != 1) return false;
  const auto value = message[bhttp::field::transfer_encoding];
  std::string_view coding(value.data(), value.size());
  const std::size_t first = coding.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  coding = coding.substr(first, coding.find_last_not_of(" \t") + 1 - first);
  return ascii::EqualFold(coding, "chunked");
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
  // Loop is one event loop and the connections it serves. Each loop has a thread of its
  // own, so a kept-alive connection's requests are read, handled and answered on one
  // thread without waking another; a loop shared by several threads would hand the
  // socket watch to another thread for every request. A handler that keeps its loop's
  // only free thread longer than kHelpAfter (waiting on the platform, say) gets a helper
  // thread into its loop, so the loop's other connections go on; the helper leaves once
  // the loop has a free thread without it.
  struct Loop {
    explicit Loop(std::size_t i) : index(i) {}
    const std::size_t index;
    asio::io_context ioc;
    // looping counts the threads running this loop, inHandler those of them running a
    // handler; both are read without Impl::mu on the fast path.
    std::atomic<std::size_t> looping{0};
    std::atomic<std::size_t> inHandler{0};
    // stuckSince is when the loop's last free thread went into a handler (nanoseconds
    // of the steady clock), or 0 while the loop has a free thread.
    std::atomic<std::int64_t> stuckSince{0};
  };

  struct Connection {
    Connection(tcp::socket s, Loop& l) : socket(std::move(s)), loop(l) {}
    tcp::socket socket;
    Loop& loop;
    bool closed = false;  // guarded by Impl::mu
    std::list<std::shared_ptr<Connection>>::iterator entry;  // guarded by Impl::mu
  };

  // LoopThread is a thread of a loop besides the one that called Serve.
  struct LoopThread {
    explicit LoopThread(Loop& l) : loop(l) {}
    Loop& loop;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  Impl(Handler h, ServerOptions o) : handler(std::move(h)), options(o) {}

  // makeLoops makes one loop per core; two at least, so that a loop waiting for its
  // helper is never the only one.
  static std::vector<std::unique_ptr<Loop>> makeLoops() {
    std::vector<std::unique_ptr<Loop>> made;
    const std::size_t count = std::max(2u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < count; ++i) made.push_back(std::make_unique<Loop>(i));
    return made;
  }

  // A handler holding its loop's last free thread this long gets a helper thread; the
  // watch looks every kWatchEvery while requests come.
  static constexpr std::chrono::microseconds kHelpAfter{1000};
  static constexpr std::chrono::microseconds kWatchEvery{1000};
  // The watch sleeps until woken after this many looks found nothing to do.
  static constexpr int kWatchIdleLooks = 200;

  // loops come first so that they outlive every socket made on them.
  const std::vector<std::unique_ptr<Loop>> loops = makeLoops();
  Loop& acceptLoop() { return *loops.front(); }
  tcp::acceptor acceptor{loops.front()->ioc};
  asio::steady_timer backoffTimer{loops.front()->ioc};
  std::chrono::milliseconds backoff{0};
  std::string listenAddress;
  std::uint16_t port = 0;
  std::optional<orvanta::Error> acceptError;
  // nextLoop picks the loop of the next accepted connection, in turn.
  std::size_t nextLoop = 0;  // used by the accepting thread only

  const Handler handler;
  const ServerOptions options;

  std::mutex mu;
  std::condition_variable serveEnded;
  bool stopping = false;  // guarded by mu
  bool serving = false;   // guarded by mu
  std::list<std::shared_ptr<Connection>> connections;  // guarded by mu
  std::list<LoopThread> loopThreads;                   // guarded by mu
  // served counts the requests handled; releasedAt is its value when free memory last
  // went back to the system.
  std::atomic<std::uint64_t> served{0};
  std::atomic<std::uint64_t> releasedAt{0};
  static constexpr std::chrono::milliseconds kIdleBeforeRelease{900};
  // retiredUnjoined counts threads that left the loop and are not joined yet.
  std::size_t retiredUnjoined = 0;  // guarded by mu

  // The watch thread starts helpers for stuck loops. It looks every kWatchEvery while
  // requests come and sleeps on watchWake once they have stopped for a while; a handler
  // that gets stuck wakes it then.
  std::thread watchThread;
  std::mutex watchMu;
  std::condition_variable watchWake;
  std::atomic<bool> watchAsleep{false};
  bool watchStop = false;  // guarded by watchMu

  static std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void startAccept() {
    Loop& target = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    acceptor.async_accept(target.ioc, [this, &target](const boost::system::error_code& ec, tcp::socket socket) {
      onAccept(ec, std::move(socket), target);
    });
  }

  static bool isTemporaryAcceptError(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec == asio::error::try_again || ec == asio::error::interrupted ||
           ec == boost::system::errc::too_many_files_open_in_system;
  }

  void onAccept(const boost::system::error_code& ec, tcp::socket socket, Loop& loop) {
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
      stop();
      return;
    }
    backoff = std::chrono::milliseconds(0);
    spawn(std::move(socket), loop);
    startAccept();
  }

  void spawn(tcp::socket socket, Loop& loop) {
    auto connection = std::make_shared<Connection>(std::move(socket), loop);
    {
      std::lock_guard lock(mu);
      if (stopping) {
        boost::system::error_code ignored;
        connection->socket.close(ignored);
        return;
      }
      connection->entry = connections.insert(connections.end(), connection);
    }
    asio::co_spawn(loop.ioc, serveConnection(connection), [this, connection](std::exception_ptr failure) {
      // Only running out of memory gets here: handler failures are caught where they run.
      if (failure) closeConnection(*connection);
    });
  }

  // stop ends serving: no more connections are taken, open ones are shut (which wakes
  // their reads), and every loop thread leaves its loop once its current step is done.
  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
      for (auto& connection : connections) {
        boost::system::error_code ignored;
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
      }
      for (auto& loop : loops) loop->ioc.stop();
    }
    std::lock_guard lock(watchMu);
    watchStop = true;
    watchWake.notify_all();
  }

  // runLoop runs loop on the calling thread until the server stops. A helper leaves as
  // soon as the loop has another free thread. Every thread looks up once a second when
  // no work comes, to join the helpers that left and to give memory back when idle.
  void runLoop(Loop& loop, bool isHelper) {
    IdleLook lastLook{served.load(std::memory_order_relaxed), std::chrono::steady_clock::now()};
    while (true) {
      std::size_t ran = loop.ioc.run_one_for(isHelper ? std::chrono::milliseconds(100) : std::chrono::seconds(1));
      if (loop.ioc.stopped()) break;
      if (isHelper && retireIfSpare(loop)) return;
      if (ran != 0) continue;
      joinRetiredThreads();
      releaseMemoryWhenIdle(lastLook);
    }
    std::lock_guard lock(mu);
    loop.looping.fetch_sub(1);
  }

  // joinRetiredThreads joins the helper threads that have left their loops. The memory
  // their handlers used stays with the allocator for the next requests to reuse: a helper
  // joins for every long request, and giving its buffers back to the system each time
  // would make the next long request fault tens of megabytes in again. An idle server
  // gives it back (releaseMemoryWhenIdle).
  void joinRetiredThreads() {
    std::lock_guard lock(mu);
    if (retiredUnjoined != 0) reapEndedThreads();
  }

  // IdleLook is what a loop thread saw when it last found no work: the requests served
  // so far, and when.
  struct IdleLook {
    std::uint64_t served;
    std::chrono::steady_clock::time_point at;
  };

  // releaseMemoryWhenIdle gives the memory that requests left free in the allocator back
  // to the system once the server has been idle: the allocator keeps large buffers
  // between requests for the next one to reuse, which an idle server does not need. A
  // loop thread's wait can also end early without work, so idle means that this thread
  // found no work twice, a second or more apart, and no request was served in between.
  void releaseMemoryWhenIdle(IdleLook& last) {
    const IdleLook now{served.load(std::memory_order_relaxed), std::chrono::steady_clock::now()};
    const bool idle = now.served == last.served && now.at - last.at >= kIdleBeforeRelease;
    if (now.served != last.served || idle) last = now;
    if (idle && releasedAt.exchange(now.served, std::memory_order_relaxed) != now.served) sys::ReleaseFreeMemory();
  }

  // reapEndedThreads joins the loop threads that have left the loop; mu is held.
  void reapEndedThreads() {
    for (auto it = loopThreads.begin(); it != loopThreads.end();) {
      if (it->done.load()) {
        it->thread.join();
        it = loopThreads.erase(it);
        if (retiredUnjoined > 0) --retiredUnjoined;
      } else {
        ++it;
      }
    }
  }

  // startLoopThread adds a thread to loop: a helper, or the loop's own thread; mu is held.
  void startLoopThread(Loop& loop, bool isHelper) {
    reapEndedThreads();
    LoopThread& loopThread = loopThreads.emplace_back(loop);
    loop.looping.fetch_add(1);
    try {
      loopThread.thread = std::thread([this, &loopThread, isHelper] {
        runLoop(loopThread.loop, isHelper);
        loopThread.done.store(true);
      });
    } catch (const std::system_error& e) {
      // Out of threads: the ones there are serve on, once their handlers return.
      loop.looping.fetch_sub(1);
      loopThreads.pop_back();
      log::Printf("http: cannot start a thread: {}", e.what());
    }
  }

  // enterHandler marks the calling thread as running a handler, which may wait on the
  // platform for seconds; when that leaves its loop no free thread, the loop is marked
  // stuck for the watch to help.
  void enterHandler(Loop& loop) {
    if (loop.inHandler.fetch_add(1) + 1 >= loop.looping.load()) markStuck(loop);
  }

  void leaveHandler(Loop& loop) {
    loop.inHandler.fetch_sub(1);
    loop.stuckSince.store(0);
  }

  void markStuck(Loop& loop) {
    loop.stuckSince.store(steadyNanos());
    if (watchAsleep.load()) {
      std::lock_guard lock(watchMu);
      watchAsleep.store(false);
      watchWake.notify_one();
    }
  }

  // retireIfSpare lets a helper leave its loop when the loop has another free thread.
  bool retireIfSpare(Loop& loop) {
    auto spare = [&] {
      return static_cast<std::int64_t>(loop.looping.load()) - static_cast<std::int64_t>(loop.inHandler.load()) >= 2;
    };
    if (!spare()) return false;
    {
      std::lock_guard lock(mu);
      if (!spare()) return false;
      loop.looping.fetch_sub(1);
      ++retiredUnjoined;
      // A handler that began while this thread was still counted saw a free thread.
      if (loop.inHandler.load() >= loop.looping.load()) markStuck(loop);
    }
    // The handler this thread ran last may have started the next step of its work (the
    // rest of a large answer, say) and left it queued for this very thread, without waking
    // another: the loop's other thread could then sleep through it for up to a second.
    // Waking the loop from outside hands it over.
    asio::post(loop.ioc, [] {});
    return true;
  }

  // watch starts a helper for every loop whose last free thread has been in a handler
  // for kHelpAfter. It looks every kWatchEvery, and sleeps until a handler wakes it
  // once kWatchIdleLooks looks in a row found no request served and no loop stuck.
  void watch() {
    int idleLooks = 0;
    std::uint64_t lastServed = served.load(std::memory_order_relaxed);
    std::unique_lock lock(watchMu);
    while (!watchStop) {
      if (idleLooks >= kWatchIdleLooks) {
        watchAsleep.store(true);
        // A loop that got stuck before the flag was up woke no one: look at it first.
        if (!anyStuck()) watchWake.wait(lock, [&] { return watchStop || !watchAsleep.load(); });
        watchAsleep.store(false);
        idleLooks = 0;
      } else {
        watchWake.wait_for(lock, kWatchEvery, [&] { return watchStop; });
      }
      if (watchStop) break;
      lock.unlock();
      const bool stuck = helpStuckLoops();
      const std::uint64_t nowServed = served.load(std::memory_order_relaxed);
      idleLooks = stuck || nowServed != lastServed ? 0 : idleLooks + 1;
      lastServed = nowServed;
      lock.lock();
    }
  }

  bool anyStuck() const {
    return std::any_of(loops.begin(), loops.end(), [](const auto& loop) { return loop->stuckSince.load() != 0; });
  }

  // helpStuckLoops starts the helpers that are due; true when any loop was stuck.
  bool helpStuckLoops() {
    bool anyLoopStuck = false;
    const std::int64_t now = steadyNanos();
    for (auto& loop : loops) {
      std::int64_t since = loop->stuckSince.load();
      if (since == 0) continue;
      anyLoopStuck = true;
      if (now - since < std::chrono::duration_cast<std::chrono::nanoseconds>(kHelpAfter).count()) continue;
      std::lock_guard lock(mu);
      if (stopping) break;
      if (loop->inHandler.load() >= loop->looping.load()) startLoopThread(*loop, true);
      loop->stuckSince.compare_exchange_strong(since, 0);
    }
    return anyLoopStuck;
  }

  void closeConnection(Connection& c) {
    std::lock_guard lock(mu);
    if (c.closed) return;
    boost::system::error_code ignored;
    c.socket.shutdown(tcp::socket::shutdown_both, ignored);
    c.socket.close(ignored);
    c.closed = true;
    connections.erase(c.entry);
  }

  // readHead reads until buffer holds a whole request head (up to its blank line) and
  // looks at the raw bytes for folded header lines. The parser would join a folded line
  // to the field before it, while a proxy in front may read it as a field of its own; a
  // request the two read differently could smuggle a second one, so folding is refused.
  // A bare line feed also ends the head, for the parser to refuse. Empty lines before
  // the request line are dropped, as HTTP/1.1 asks of a server: some clients end a body
  // with a line break that its length does not count.
  static asio::awaitable<HeadRead> readHead(tcp::socket& socket, beast::flat_buffer& buffer, std::size_t limit,
                                            boost::system::error_code& ec) {
    std::size_t searched = 0;
    std::size_t skipped = 0;
    while (true) {
      if (searched == 0) {
        std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
        const std::size_t blank = std::min(data.find_first_not_of("\r\n"), data.size());
        buffer.consume(blank);
        skipped += blank;
        if (skipped > limit) co_return HeadRead::TooLarge;
      }
      std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
      std::size_t end = data.find("\n\n", searched);
      std::size_t crlf = data.find("\n\r\n", searched);
      if (crlf != std::string_view::npos && (end == std::string_view::npos || crlf < end)) end = crlf;
      if (end != std::string_view::npos) {
        std::string_view head = data.substr(0, end + 1);
        for (std::size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
             at = head.find('\n', at + 1)) {
          if (head[at + 1] == ' ' || head[at + 1] == '\t') co_return HeadRead::Folded;
        }
        co_return HeadRead::Complete;
      }
      if (data.size() > limit) co_return HeadRead::TooLarge;
      searched = data.size() < 2 ? 0 : data.size() - 2;
      std::size_t n = co_await socket.async_read_some(buffer.prepare(kReadChunk), asio::redirect_error(asio::use_awaitable, ec));
      buffer.commit(n);
      if (ec) co_return HeadRead::Failed;
    }
  }

  // answerAndClose sends one of the server's own plain answers, then ends the connection.
  asio::awaitable<void> answerAndClose(Connection& c, int status, beast::flat_buffer& buffer) {
    std::string text = std::to_string(status) + " " + std::string(StatusText(status));
    std::string answer = "HTTP/1.1 " + text +
                         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(text.size()) + "\r\n\r\n" + text;
    boost::system::error_code ec;
    co_await asio::async_write(c.socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) {
      c.socket.shutdown(tcp::socket::shutdown_send, ec);
      // Reading on until the client closes keeps its unread request bytes from turning
      // the close into a reset that would destroy the answer on its way.
      std::size_t drained = 0;
      std::vector<char> scratch(16384);
      buffer.clear();
      while (!ec && drained < kDrainLimit) {
        drained += co_await c.socket.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
      }
    }
    closeConnection(c);
  }

  void logFailure(const std::string& remote, std::string_view what) {
    log::LineWithTrace("http: panic serving " + remote + ": " + std::string(what), sys::StackTrace());
  }

  // runHandler runs the handler for one request; false when it failed, which was logged.
  bool runHandler(Loop& loop, BufferedResponse& response, const Request& request, const std::string& remote) {
    enterHandler(loop);
    served.fetch_add(1, std::memory_order_relaxed);
    bool ok = true;
    try {
      handler(response, request);
    } catch (const std::exception& e) {
      logFailure(remote, e.what());
      ok = false;
    } catch (...) {
      logFailure(remote, "unknown failure");
      ok = false;
    }
    leaveHandler(loop);
    return ok;
  }

  asio::awaitable<void> serveConnection(std::shared_ptr<Connection> connection) {
    Connection& c = *connection;
    boost::system::error_code ec;
    auto onError = asio::redirect_error(asio::use_awaitable, ec);
    std::string remote = formatEndpoint(c.socket.remote_endpoint(ec));
    // Writes are tried at once and never wait on the thread: a client that does not
    // read holds no loop thread.
    c.socket.non_blocking(true, ec);
    beast::flat_buffer buffer;
    while (true) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(
          std::min<std::size_t>(options.headerLimit, std::numeric_limits<std::uint32_t>::max())));
      parser.body_limit(options.bodyLimit);

      HeadRead head = co_await readHead(c.socket, buffer, options.headerLimit, ec);
      if (head == HeadRead::Failed) break;
      if (head == HeadRead::TooLarge) {
        co_await answerAndClose(c, 431, buffer);
        break;
      }
      if (head == HeadRead::Folded) {
        co_await answerAndClose(c, 400, buffer);
        break;
      }
      // The whole head is in the buffer: it is parsed where it lies, without a trip
      // through the loop.
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec == bhttp::error::need_more) {
        ec.clear();
        co_await bhttp::async_read_header(c.socket, buffer, parser, onError);
      }
      // A transfer coding other than a final chunked one leaves the body's length unknown;
      // reading it as empty would serve whatever follows as a request of its own. Chunked
      // is the only coding the server can undo: one in front of it is not implemented.
      if (!ec && parser.get().count(bhttp::field::transfer_encoding) != 0) {
        if (!parser.chunked()) {
          co_await answerAndClose(c, 400, buffer);
          break;
        }
        if (!onlyChunked(parser.get())) {
          co_await answerAndClose(c, 501, buffer);
          break;
        }
      }
      // An HTTP/1.1 request names its host exactly once.
      if (!ec && parser.get().version() >= 11 && parser.get().count(bhttp::field::host) != 1) {
        co_await answerAndClose(c, 400, buffer);
        break;
      }
      // The header fields are taken now: fields in a chunked body's trailer are not
      // header fields, and a Cookie sent there must not count as one.
      Request request;
      if (!ec) {
        for (const auto& field : parser.get()) {
          request.headers.Add(std::string_view(field.name_string().data(), field.name_string().size()),
                              std::string(field.value()));
        }
      }
      if (!ec && !parser.is_done()) {
        auto expect = parser.get()[bhttp::field::expect];
        if (parser.get().version() >= 11 && ascii::EqualFold(std::string_view(expect.data(), expect.size()), "100-continue")) {
          static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          co_await asio::async_write(c.socket, asio::buffer(kContinue.data(), kContinue.size()), onError);
          if (ec) break;
        }
        co_await bhttp::async_read(c.socket, buffer, parser, onError);
      }
      if (ec) {
        if (ec == bhttp::error::header_limit) {
          co_await answerAndClose(c, 431, buffer);
        } else if (ec == bhttp::error::body_limit) {
          co_await answerAndClose(c, 413, buffer);
        } else if (isHttpParseError(ec) && ec != bhttp::error::end_of_stream &&
                   ec != bhttp::error::partial_message) {
          co_await answerAndClose(c, 400, buffer);
        }
        break;
      }

      bhttp::request<bhttp::string_body> message = parser.release();
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      if (!fillTarget(request)) {
        co_await answerAndClose(c, 400, buffer);
        break;
      }
      request.body = std::move(message.body());
      request.remoteAddr = remote;

      BufferedResponse response;
      if (!runHandler(c.loop, response, request, remote)) break;

      bool keepAlive = message.keep_alive() && !response.WantsClose();
      // Head and body go out in one gathered write, without copying the body.
      std::string answerHead = response.SerializeHead(request.method, message.version(), keepAlive);
      std::string_view answerBody = response.WireBody(request.method);
      std::array<asio::const_buffer, 2> wire{asio::buffer(answerHead), asio::buffer(answerBody.data(), answerBody.size())};
      // Most answers fit the socket's send buffer and go out at once; only the rest of a
      // larger one waits in the loop for the client to read.
      std::size_t sent = c.socket.write_some(wire, ec);
      if (ec == asio::error::would_block) {
        ec.clear();
        sent = 0;
      }
      if (!ec && sent < answerHead.size() + answerBody.size()) {
        if (sent < answerHead.size()) {
          wire[0] += sent;
        } else {
          wire[0] = asio::const_buffer();
          wire[1] += sent - answerHead.size();
        }
        co_await asio::async_write(c.socket, wire, onError);
      }
      // What the handler held back for after the answer is freed by the next loop's
      // thread, while this one reads the next request.
      if (auto held = response.TakeHeld(); !held.empty()) {
        asio::post(loops[(c.loop.index + 1) % loops.size()]->ioc, [held = std::move(held)] {});
      }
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
      tcp::resolver resolver(s.acceptLoop().ioc);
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
    tcp::acceptor acceptor(s.acceptLoop().ioc);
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
  // The loops end only when the server stops, never for want of work, even in the moment
  // before the first accept is under way.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepLooping;
  for (auto& loop : s.loops) keepLooping.push_back(asio::make_work_guard(loop->ioc));
  {
    std::lock_guard lock(s.mu);
    if (s.stopping) return {};
    if (!s.acceptor.is_open()) return Fail("http: server is not listening");
    s.serving = true;
    s.acceptLoop().looping.fetch_add(1);  // this thread
    for (std::size_t i = 1; i < s.loops.size(); ++i) s.startLoopThread(*s.loops[i], false);
  }
  s.watchThread = std::thread([&s] { s.watch(); });
  s.startAccept();
  s.runLoop(s.acceptLoop(), false);
  // The loops have stopped; threads still in a handler leave when the handler returns.
  s.watchThread.join();
  std::list<Impl::LoopThread> threads;
  {
    std::lock_guard lock(s.mu);
    threads.swap(s.loopThreads);
  }
  for (Impl::LoopThread& t : threads) t.thread.join();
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

void Server::Shutdown() { impl_->stop(); }

}  // namespace orvanta::http
