#include "internal/http/http1_connection.h"

// The allocation trap below replaces operator new and delete with malloc and free, which
// GCC then takes for a mismatched pair wherever it inlines one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "internal/http/request_checks.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

// An allocation trap for this program: while armed, the first allocation whose size lies
// in [trapLow, trapHigh] fails with std::bad_alloc, as it would when memory runs out. It
// makes one chosen step of the server fail without any hook in the server.
namespace {
std::atomic<std::size_t> trapLow{0};
std::atomic<std::size_t> trapHigh{0};
}  // namespace

void* operator new(std::size_t size) {
  std::size_t low = trapLow.load(std::memory_order_relaxed);
  if (low != 0 && size >= low && size <= trapHigh.load() && trapLow.compare_exchange_strong(low, 0)) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvanta::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testsupport::LogCapture;
using testsupport::RawExchange;
using testsupport::Send;
using testsupport::TestServer;

// kTrapped is the size of the value that the failure cases send or answer: its copies,
// and nothing else the server allocates on the way, fall in armTrap's range.
constexpr std::size_t kTrapped = 40000;
void armTrap() {
  trapHigh = kTrapped + 200;
  trapLow = kTrapped;
}

struct FailureCase {
  std::string name;
  std::string bytes;
  // stage is what the log line says failed; empty for the handler's own line.
  std::string stage;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class StageFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A failure at any step of serving a request (reading the head, the body or a trailer,
// the handler, writing the answer) closes that connection alone, without an answer,
// with one log line naming the client and the step; the next client is served.
TEST_P(StageFailureTest, ClosesOnlyThatConnection) {
  const FailureCase& c = GetParam();
  TestServer server([](ResponseWriter& w, const Request& r) {
    if (r.path == "/fail-handler") {
      armTrap();
      w.Write(std::string(kTrapped, 'v'));
    }
    if (r.path == "/fail-write") {
      // The status fixes a copy of the header fields; the answer's head copies them again.
      w.Header().Set("X-Large", std::string(kTrapped, 'v'));
      w.WriteHeader(200);
      armTrap();
    }
    w.Write("seen " + r.path);
  });
  LogCapture log;
  if (c.name != "Handler" && c.name != "Write") armTrap();
  EXPECT_EQ(RawExchange(server.port(), c.bytes), "");
  trapLow = 0;
  EXPECT_EQ(Send(server.port(), "GET", "/next").body, "seen /next");
  const std::string prefix = "http: panic serving 127\\.0\\.0\\.1:\\d+: ";
  const std::string what = c.stage.empty() ? "std::bad_alloc\n" : c.stage + ": std::bad_alloc\n";
  EXPECT_TRUE(std::regex_search(log.Text(), std::regex(prefix + what))) << log.Text();
}

const std::string kTrappedValue(kTrapped, 'v');

INSTANTIATE_TEST_SUITE_P(
    Table, StageFailureTest,
    ::testing::ValuesIn(std::vector<FailureCase>{
        {"Head", "GET / HTTP/1.1\r\nHost: x\r\nX-Large: " + kTrappedValue + "\r\n\r\n", "reading the request head"},
        {"Body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 40000\r\n\r\n" + kTrappedValue,
         "reading the request body"},
        {"Trailer",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nX-Large: " + kTrappedValue +
             "\r\n\r\n",
         "reading the request body"},
        {"Handler", "GET /fail-handler HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"Write", "GET /fail-write HTTP/1.1\r\nHost: x\r\n\r\n", "writing the answer"},
    }),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Limits

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kHundredMiB = 100 * kMiB;
const std::string kChunkedHead = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

// fieldLine gives a header or trailer field line of length bytes with its line end.
std::string fieldLine(std::size_t length) { return "X-Pad: " + std::string(length - 9, 'a') + "\r\n"; }

// fieldLines gives field lines of length bytes in all, none longer than a field may be.
std::string fieldLines(std::size_t length) {
  std::string out;
  while (length > 0) {
    std::size_t line = length > 60000 + 20 ? 60000 : length;
    out += fieldLine(line);
    length -= line;
  }
  return out;
}

// shortFields gives count short field lines.
std::string shortFields(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
  return out;
}

// requestLine gives a request line of length bytes with its line end.
std::string requestLine(std::size_t length) { return "GET /" + std::string(length - 16, 'a') + " HTTP/1.1\r\n"; }

// headOf gives a whole request head of length bytes.
std::string headOf(std::size_t length) {
  const std::string start = "GET / HTTP/1.1\r\nHost: x\r\n";
  return start + fieldLines(length - start.size() - 2) + "\r\n";
}

// chunkLine gives a chunk of one byte whose size line is length bytes with its line end.
std::string chunkLine(std::size_t length) { return "1;e=" + std::string(length - 6, 'a') + "\r\nx\r\n"; }

// chunks gives a chunked body's chunks with length data bytes in all.
std::string chunks(std::size_t length) {
  std::string out;
  for (; length >= 0x8000; length -= 0x8000) out += "8000\r\n" + std::string(0x8000, 'x') + "\r\n";
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", length);
  if (length > 0) out += size + std::string(length, 'x') + "\r\n";
  return out;
}

// sixtyFourByteLines gives 64 KiB of 64-byte field lines.
std::string sixtyFourByteLines() {
  std::string out;
  while (out.size() < (64u << 10)) out += fieldLine(64);
  return out;
}

std::string bodyOfLength(std::size_t length) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
         std::string(length, 'x');
}

// LimitCase is one request: prefix, then fill repeated until fillBytes went out, then suffix.
struct LimitCase {
  std::string name;
  std::string prefix;
  int status;
  std::string fill = "";
  std::size_t fillBytes = 0;
  std::string suffix = "";
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

// Outcome is what a client saw of one LimitCase and a second request after it.
struct Outcome {
  std::string received;
  std::uint64_t sent = 0;
  // kept tells whether the second request was answered on the same connection.
  bool kept = false;
  // stoppedEarly tells whether the answer came before the whole request went out.
  bool stoppedEarly = false;
};

// answerComplete reports whether text starts with a whole answer (every answer here has a length).
bool answerComplete(const std::string& text) {
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::smatch length;
  const std::string head = text.substr(0, end);
  if (!std::regex_search(head, length, std::regex("Content-Length: (\\d+)"))) return false;
  return text.size() >= end + 4 + std::stoul(length[1]);
}

// exchange sends c, reading alongside; once an answer arrives it stops sending, and after
// a whole answer it asks again on the same connection, then reads until the server closes.
Outcome exchange(std::uint16_t port, const LimitCase& c) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  Outcome out;
  asio::steady_timer answered(ioc, asio::steady_timer::time_point::max());
  bool whole = false;
  auto reader = [&]() -> asio::awaitable<void> {
    char chunk[16384];
    boost::system::error_code ec;
    while (!ec) {
      std::size_t n =
          co_await socket.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      out.received.append(chunk, n);
      if (!whole && answerComplete(out.received)) whole = true, answered.cancel();
    }
    whole = true;
    answered.cancel();
  };
  auto writer = [&]() -> asio::awaitable<void> {
    boost::system::error_code ec;
    auto send = [&](const std::string& piece) -> asio::awaitable<bool> {
      co_await asio::async_write(socket, asio::buffer(piece), asio::redirect_error(asio::use_awaitable, ec));
      out.sent += piece.size();
      co_return !ec;
    };
    // Sending stops once an answer has begun.
    auto sendRequest = [&](const std::string& piece) -> asio::awaitable<bool> {
      if (!out.received.empty()) out.stoppedEarly = true;
      if (out.stoppedEarly) co_return false;
      co_return co_await send(piece);
    };
    bool all = co_await sendRequest(c.prefix);
    for (std::size_t filled = 0; all && filled < c.fillBytes; filled += c.fill.size()) {
      all = co_await sendRequest(c.fill);
    }
    if (all && !c.suffix.empty()) all = co_await sendRequest(c.suffix);
    if (all) {
      if (!whole) co_await answered.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      ec.clear();
      co_await send("GET /again HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
  };
  asio::co_spawn(ioc, reader(), asio::detached);
  asio::co_spawn(ioc, writer(), asio::detached);
  ioc.run_for(std::chrono::seconds(60));
  out.kept = out.received.find("seen /again") != std::string::npos;
  return out;
}

class LimitTest : public ::testing::TestWithParam<LimitCase> {};

// Every length in a request is bounded: at its bound the request is served and the
// connection kept; one byte past it, or far past it (streamed without end), the server
// answers with the bound's status, before the client has sent it all, and closes.
TEST_P(LimitTest, AnsweredAtAndPastTheBound) {
  const LimitCase& c = GetParam();
  std::atomic<int> calls{0};
  TestServer server([&](ResponseWriter& w, const Request& r) {
    ++calls;
    w.Write("seen " + r.path);
  });
  Outcome out = exchange(server.port(), c);
  const std::string statusLine = "HTTP/1.1 " + std::to_string(c.status) + " ";
  EXPECT_TRUE(out.received.starts_with(statusLine)) << out.received.substr(0, 200);
  const bool served = c.status == 200;
  EXPECT_EQ(out.kept, served);
  EXPECT_EQ(calls.load(), served ? 2 : 0);
  if (c.fillBytes >= kHundredMiB) {
    EXPECT_TRUE(out.stoppedEarly) << out.sent << " bytes sent";
  }
  EXPECT_EQ(Send(server.port(), "GET", "/after").body, "seen /after");
}

const std::string kLines = sixtyFourByteLines();
const std::string kChunk = chunks(64u << 10);

INSTANTIATE_TEST_SUITE_P(
    Table, LimitTest,
    ::testing::ValuesIn(std::vector<LimitCase>{
        // The request line, and with it the target
        {"RequestLineAtLimit", requestLine(kLineLimit) + "Host: x\r\n\r\n", 200},
        {"RequestLineOneOver", requestLine(kLineLimit + 1) + "Host: x\r\n\r\n", 414},
        {"RequestLine1MiB", requestLine(kMiB) + "Host: x\r\n\r\n", 414},
        {"RequestLine100MiB", "GET /", 414, std::string(64u << 10, 'a'), kHundredMiB, " HTTP/1.1\r\nHost: x\r\n\r\n"},
        // Each header field
        {"FieldAtLimit", "GET / HTTP/1.1\r\nHost: x\r\n" + fieldLine(kLineLimit) + "\r\n", 200},
        {"FieldNameAtLimit", "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(kLineLimit - 3, 'n') + ":\r\n\r\n", 200},
        {"FieldOneOver", "GET / HTTP/1.1\r\nHost: x\r\n" + fieldLine(kLineLimit + 1) + "\r\n", 431},
        {"FieldNameOneOver", "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(kLineLimit - 2, 'n') + ":\r\n\r\n", 431},
        {"Field1MiB", "GET / HTTP/1.1\r\nHost: x\r\n" + fieldLine(kMiB) + "\r\n", 431},
        {"Field100MiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ", 431, std::string(64u << 10, 'a'), kHundredMiB,
         "\r\n\r\n"},
        // The number of fields, trailer fields counted in
        {"FieldsAtLimit", "GET / HTTP/1.1\r\nHost: x\r\n" + shortFields(kFieldCountLimit - 1) + "\r\n", 200},
        {"FieldsOneOver", "GET / HTTP/1.1\r\nHost: x\r\n" + shortFields(kFieldCountLimit) + "\r\n", 431},
        {"TrailerFieldsAtLimit", kChunkedHead + "0\r\n" + shortFields(kFieldCountLimit - 2) + "\r\n", 200},
        {"TrailerFieldsOneOver", kChunkedHead + "0\r\n" + shortFields(kFieldCountLimit - 1) + "\r\n", 431},
        // The whole head
        {"HeadAtLimit", headOf(kMiB), 200},
        {"HeadOneOver", headOf(kMiB + 1), 431},
        {"Head100MiB", "GET / HTTP/1.1\r\nHost: x\r\n", 431, kLines, kHundredMiB, "\r\n"},
        // Each chunk-size line with its extensions
        {"ChunkLineAtLimit", kChunkedHead + chunkLine(kChunkLineLimit) + "0\r\n\r\n", 200},
        {"LastChunkLineAtLimit", kChunkedHead + "0;e=" + std::string(kChunkLineLimit - 6, 'a') + "\r\n\r\n", 200},
        {"ChunkLineOneOver", kChunkedHead + chunkLine(kChunkLineLimit + 1) + "0\r\n\r\n", 400},
        {"LastChunkLineOneOver", kChunkedHead + "0;e=" + std::string(kChunkLineLimit - 5, 'a') + "\r\n\r\n", 400},
        {"ChunkLine64KiB", kChunkedHead + chunkLine(64u << 10) + "0\r\n\r\n", 400},
        {"ChunkLine1MiB", kChunkedHead + chunkLine(kMiB) + "0\r\n\r\n", 400},
        {"ChunkExtension100MiB", kChunkedHead + "1;e=", 400, std::string(64u << 10, 'a'), kHundredMiB,
         "\r\nx\r\n0\r\n\r\n"},
        // Each trailer field, and the trailer counted into the head's bound
        {"TrailerFieldAtLimit", kChunkedHead + "0\r\n" + fieldLine(kLineLimit) + "\r\n", 200},
        {"TrailerFieldOneOver", kChunkedHead + "0\r\n" + fieldLine(kLineLimit + 1) + "\r\n", 431},
        {"TrailerField1MiB", kChunkedHead + "0\r\n" + fieldLine(kMiB) + "\r\n", 431},
        {"TrailerField100MiB", kChunkedHead + "0\r\nX-Pad: ", 431, std::string(64u << 10, 'a'), kHundredMiB,
         "\r\n\r\n"},
        {"HeadWithTrailerAtLimit", kChunkedHead + "0\r\n" + fieldLines(kMiB - kChunkedHead.size() - 2) + "\r\n", 200},
        {"HeadWithTrailerOneOver", kChunkedHead + "0\r\n" + fieldLines(kMiB - kChunkedHead.size() - 1) + "\r\n", 431},
        {"Trailer100MiB", kChunkedHead + "0\r\n", 431, kLines, kHundredMiB, "\r\n"},
        // The body
        {"BodyAtLimit", bodyOfLength(kMiB), 200},
        {"BodyOneOver", bodyOfLength(kMiB + 1), 413},
        {"Body100MiB", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n", 413,
         std::string(64u << 10, 'x'), kHundredMiB},
        {"ChunkedBodyAtLimit", kChunkedHead + chunks(kMiB) + "0\r\n\r\n", 200},
        {"ChunkedBodyOneOver", kChunkedHead + chunks(kMiB + 1) + "0\r\n\r\n", 413},
        {"ChunkedBody100MiB", kChunkedHead, 413, kChunk, kHundredMiB, "0\r\n\r\n"},
    }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::http
