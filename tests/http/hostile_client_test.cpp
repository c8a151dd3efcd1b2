#include "internal/http/server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testsupport::RawExchange;
using testsupport::Send;
using testsupport::TestServer;

// countingServer answers every request with its path and counts the requests that
// reached it.
struct CountingServer {
  std::atomic<int> calls{0};
  TestServer server{[this](ResponseWriter& w, const Request& r) {
    ++calls;
    w.Write("seen " + r.path);
  }};
};

struct RefusedCase {
  std::string name;
  std::string bytes;
  std::string statusLine = "400 Bad Request";
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedRequestTest : public ::testing::TestWithParam<RefusedCase> {};

// A request whose body length is ambiguous, an HTTP/1.1 request without exactly one
// Host, or one with a transfer coding the server cannot undo in front of chunked is
// answered by the server itself before any handler runs, so nothing after it can pass
// as a second request.
TEST_P(RefusedRequestTest, AnsweredWithoutHandler) {
  CountingServer s;
  std::string raw = RawExchange(s.server.port(), GetParam().bytes);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 " + GetParam().statusLine + "\r\n")) << raw;
  EXPECT_EQ(raw.find("seen /smuggled"), std::string::npos) << raw;
  EXPECT_EQ(s.calls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRequestTest,
    ::testing::ValuesIn(std::vector<RefusedCase>{
        {"ContentLengthWithChunked",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"ChunkedThenContentLength",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 40\r\n\r\n"
         "0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"TwoDifferingContentLengths",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 38\r\n\r\n"
         "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"ContentLengthList",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0, 38\r\n\r\n"
         "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"ObsoleteLineFolding",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nX-Folded: a\r\n Content-Length: 38\r\n\r\n"
         "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"FoldedTransferEncoding",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:\r\n chunked\r\n\r\n"
         "0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"UnknownTransferCoding",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"
         "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"CodingBeforeChunked",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"
         "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
         "501 Not Implemented"},
        {"NoHost", "GET / HTTP/1.1\r\n\r\n"},
        {"TwoHosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"},
    }),
    [](const auto& info) { return info.param.name; });

// Empty lines before a request line are passed over, also after a body whose length did
// not count its closing line break; an HTTP/1.0 request needs no Host.
TEST(LenientFramingTest, EmptyLinesBeforeRequestAndOldVersion) {
  CountingServer s;
  std::string raw = RawExchange(s.server.port(),
                                "\r\n\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                                "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nq=1\r\n"
                                "GET /c HTTP/1.0\r\n\r\n");
  EXPECT_NE(raw.find("seen /a"), std::string::npos) << raw;
  EXPECT_NE(raw.find("seen /b"), std::string::npos) << raw;
  EXPECT_NE(raw.find("seen /c"), std::string::npos) << raw;
  EXPECT_EQ(s.calls.load(), 3);
}

// Fields in the trailer of a chunked body are not header fields: a Cookie sent there
// does not reach the handler as one.
TEST(TrailerTest, TrailerFieldsAreNotHeaders) {
  TestServer server([](ResponseWriter& w, const Request& r) {
    w.Write("cookie=" + std::string(r.headers.Value("Cookie")) + " trace=" + std::string(r.headers.Value("X-Trace")) +
            " body=" + r.body);
  });
  std::string raw =
      RawExchange(server.port(),
                  "POST / HTTP/1.1\r\nHost: x\r\nX-Trace: head\r\nTransfer-Encoding: chunked\r\n"
                  "Connection: close\r\n\r\n3\r\nq=1\r\n0\r\nCookie: PHPSESSID=abc\r\nX-Trace: tail\r\n\r\n");
  EXPECT_NE(raw.find("cookie= trace=head body=q=1"), std::string::npos) << raw;
}

// A body far beyond any form is refused with 413 while it is still arriving; the
// handler never sees it and the server serves on.
TEST(HostileBodyTest, HugeBodyRefused) {
  CountingServer s;
  std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(64 << 20) + "\r\n\r\n";
  std::string raw = RawExchange(s.server.port(), head + std::string(4 << 20, 'x'));
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 413 ")) << raw.substr(0, 100);
  EXPECT_EQ(s.calls.load(), 0);
  EXPECT_EQ(Send(s.server.port(), "GET", "/after").body, "seen /after");
}

// A chunked body is bounded the same way as one with a length.
TEST(HostileBodyTest, HugeChunkedBodyRefused) {
  CountingServer s;
  std::string chunk = std::string("100000\r\n") + std::string(1 << 20, 'x') + "\r\n";
  std::string bytes = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i) bytes += chunk;
  std::string raw = RawExchange(s.server.port(), bytes);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 413 ")) << raw.substr(0, 100);
  EXPECT_EQ(s.calls.load(), 0);
}

// While a thousand clients send their request heads a byte at a time, a normal
// browser request is still answered (within a generous bounded wait).
TEST(SlowClientTest, TricklingHeadsDoNotStarveOthers) {
  CountingServer s;
  constexpr int kSlowClients = 1000;
  const std::string head = "GET /slow HTTP/1.1\r\nHost: x\r\nX-Pad: aaaaaaaaaaaaaaaaaaaa\r\n\r\n";
  asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> slow;
  tcp::endpoint target(asio::ip::make_address("127.0.0.1"), s.server.port());
  for (int i = 0; i < kSlowClients; ++i) {
    auto socket = std::make_unique<tcp::socket>(ioc);
    boost::system::error_code ec;
    socket->connect(target, ec);
    ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
    slow.push_back(std::move(socket));
  }

  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    // One byte per client per round, never the whole head: every slow request stays open.
    for (std::size_t at = 0; at + 1 < head.size() && !stop; ++at) {
      for (auto& socket : slow) {
        boost::system::error_code ec;
        asio::write(*socket, asio::buffer(&head[at], 1), ec);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 3; ++i) {
    // The bound is generous: starvation would keep the answer away for good, while a
    // machine busy with other work may only delay it among a thousand busy threads.
    auto r = Send(s.server.port(), "GET", "/normal", {}, "", std::chrono::seconds(60));
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, "seen /normal");
  }
  stop = true;
  trickler.join();
  EXPECT_EQ(s.calls.load(), 3);
}

}  // namespace
}  // namespace orvanta::http
