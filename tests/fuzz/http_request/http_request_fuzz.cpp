// Fuzzes whole HTTP requests through the server's request handling: the input is sent
// as raw bytes on a loopback connection to a Server running the real router code with
// a few routes, and the answer is read until the server closes. The server must
// neither crash nor hang, and must keep serving.

// asio's coroutine support uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "internal/http/form.h"
#include "internal/http/router.h"
#include "internal/http/server.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The server lives for the whole run; the file-level pointers keep it reachable.
orvanta::http::Router* router = nullptr;
orvanta::http::Server* server = nullptr;

std::uint16_t serverPort() {
  static std::uint16_t port = [] {
    router = new orvanta::http::Router();
    auto echo = [](orvanta::http::ResponseWriter& w, const orvanta::http::Request& r) {
      w.Header().Set("Content-Type", "text/plain");
      std::string text = r.method + " " + r.path + " " + orvanta::http::FormValue(r, "q");
      w.Write(text);
    };
    router->Handle("/", orvanta::http::Match::Exact, {"GET", "HEAD", "POST"}, echo);
    router->Handle("/invoices/", orvanta::http::Match::Prefix, {"GET", "POST", "PUT"}, echo);
    orvanta::http::ServerOptions options;
    options.headerLimit = 64 << 10;
    options.bodyLimit = 64 << 10;
    server = new orvanta::http::Server(router->AsHandler(), options);
    FUZZ_CHECK(server->Listen("127.0.0.1:0").has_value());
    std::thread([] { (void)server->Serve(); }).detach();
    return server->Port();
  }();
  return port;
}

// connectToServer connects from one of 127.0.0.1 to 127.0.0.250, in turn. Each exchange
// half-closes first, so its local port waits in TIME-WAIT for a minute; at several
// hundred exchanges a second one source address runs out of ports (connect fails with
// "Cannot assign requested address"), and the next address has ports of its own.
// libFuzzer's timeout alarm can interrupt a blocking connect: that attempt is dropped and
// the next one made on a fresh socket.
void connectToServer(tcp::socket& socket) {
  static unsigned lastSource = 0;
  boost::system::error_code ec;
  for (int tries = 0; tries < 250; ++tries) {
    lastSource = lastSource % 250 + 1;
    socket.close(ec);
    socket.open(tcp::v4(), ec);
    FUZZ_CHECK(!ec);
    // The port is picked at connect, where the whole address pair is known.
    int noPort = 1;
    FUZZ_CHECK(::setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPort, sizeof noPort) == 0);
    socket.bind({asio::ip::address_v4((127u << 24) | lastSource), 0}, ec);
    FUZZ_CHECK(!ec);
    socket.connect({asio::ip::make_address("127.0.0.1"), serverPort()}, ec);
    if (ec != boost::system::errc::address_not_available && ec != asio::error::interrupted) break;
  }
  if (ec) std::fprintf(stderr, "connect: %s\n", ec.message().c_str());
  FUZZ_CHECK(!ec);
}

// exchange sends bytes, ends the sending side, and reads until the server closes. A
// send or receive that the timeout alarm interrupts is made again.
std::string exchange(std::string_view bytes) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  connectToServer(socket);
  boost::system::error_code ec;
  for (std::size_t sent = 0; sent < bytes.size();) {
    sent += socket.write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent), ec);
    if (ec && ec != asio::error::interrupted) break;
  }
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::string answer;
  char chunk[4096];
  while (true) {
    std::size_t n = socket.read_some(asio::buffer(chunk), ec);
    answer.append(chunk, n);
    if (ec && ec != asio::error::interrupted) break;
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string answer = exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  // Whatever came before, the server still answers a plain request.
  if (size % 16 == 0) {
    std::string check = exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    FUZZ_CHECK(check.starts_with("HTTP/1.1 200 "));
  }
  return 0;
}
