#include "internal/http/request_checks.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/server_options.h"

namespace orvanta::http {
namespace {

// kServed and kEnded stand for the outcomes that are no refusal: the request reaches its
// handler, or the connection just ends.
constexpr int kServed = 0;
constexpr int kEnded = -1;

// outcomeOf reads bytes as one request the way the server does, without a socket: the
// head up to its blank line, then the body, asking Refusal after each. Bytes that end
// inside the body stand for a client that closes there.
int outcomeOf(std::string_view bytes, const ServerOptions& options) {
  RequestRead read;
  read.head = ScanHead(bytes, 0, options.headerLimit);
  if (read.head == HeadScan::Partial) return kEnded;
  RequestParser parser;
  parser.header_limit(static_cast<std::uint32_t>(options.headerLimit));
  parser.body_limit(options.bodyLimit);
  boost::system::error_code ec;
  std::size_t used = 0;
  if (read.head == HeadScan::Complete) {
    used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (!ec) {
      Request request;
      request.target = std::string(parser.get().target());
      read.targetReadable = FillTarget(request);
    }
    read.error = ec;
  }
  if (auto status = Refusal(read, parser)) return *status;
  if (ec) return kEnded;
  if (!parser.is_done()) {
    parser.eager(true);
    std::string_view body = bytes.substr(used);
    parser.put(boost::asio::buffer(body.data(), body.size()), ec);
    if (ec == boost::beast::http::error::need_more) ec = {};
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    read.error = ec;
    read.bodyRead = true;
    if (auto status = Refusal(read, parser)) return *status;
    if (ec) return kEnded;
  }
  return kServed;
}

struct RefusalCase {
  std::string name;
  std::string bytes;
  int want;
  ServerOptions options = {};
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The server answers a request itself, with the status of the first rule it breaks, before
// any handler sees it; a request that breaks none reaches its handler.
TEST_P(RefusalTest, StatusOfFirstRuleBroken) {
  const RefusalCase& c = GetParam();
  EXPECT_EQ(outcomeOf(c.bytes, c.options), c.want);
}

const ServerOptions kSmall{.headerLimit = 64, .bodyLimit = 10};

INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        // Requests that reach the handler
        {"PlainGet", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", kServed},
        {"OldVersionWithoutHost", "GET / HTTP/1.0\r\n\r\n", kServed},
        {"BodyWithLength", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nq=1", kServed},
        {"ChunkedBody", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nq=1\r\n0\r\n\r\n",
         kServed},
        {"ChunkedAnyCase", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:  Chunked \r\n\r\n0\r\n\r\n", kServed},
        {"AsteriskTarget", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", kServed},
        {"AbsoluteTarget", "GET http://x/jobs?a=1 HTTP/1.1\r\nHost: x\r\n\r\n", kServed},
        {"BodyAtBound", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", kServed, kSmall},
        {"TrailerHostNotCounted",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nHost: y\r\n\r\n", kServed},
        // Head too large
        {"HeadWithoutEndOverLimit", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(80, 'a'), 431, kSmall},
        {"WholeHeadOverLimit", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(80, 'a') + "\r\n\r\n", 431, kSmall},
        // Unreadable heads
        {"FoldedLine", "GET / HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n b\r\n\r\n", 400},
        {"FoldedWithTab", "GET / HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n\tb\r\n\r\n", 400},
        {"Garbage", "hello there\r\n\r\n", 400},
        {"BadVersion", "GET / HTTP/9\r\n\r\n", 400},
        {"BareLineFeeds", "GET / HTTP/1.1\nHost: x\n\n", 400},
        {"BadContentLength", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
        {"TwoDifferingContentLengths", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 38\r\n\r\n",
         400},
        // Body length unknown or coded
        {"ContentLengthWithChunked",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"ChunkedThenContentLength",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n", 400},
        {"UnknownCoding", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        {"ChunkedBeforeOther", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
        {"CodingBeforeChunked",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 501},
        {"CodingsInTwoFields",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        // Host
        {"NoHost", "GET / HTTP/1.1\r\n\r\n", 400},
        {"TwoHosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        // Body bound
        {"LengthOverBound", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n", 413, kSmall},
        {"ChunkedOverBound",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n678901\r\n0\r\n\r\n", 413,
         kSmall},
        // Target
        {"BrokenEscape", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"RelativeTarget", "GET jobs HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"BrokenEscapeAfterBody", "POST /a%zz HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nq=1", 400},
        {"BodyBoundBeforeTarget",
         "POST /a%zz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n678901\r\n0\r\n\r\n",
         413, kSmall},
        // A client that ends early gets no answer
        {"BodyCutShort", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nq=1", kEnded},
        {"HeadCutShort", "GET / HTTP/1.1\r\nHost: x\r\n", kEnded},
    }),
    [](const auto& info) { return info.param.name; });

// The head ends at the first empty line, with or without carriage returns; the search
// resumes where the last one stopped, including a line end split across reads.
TEST(ScanHeadTest, FindsTheEnd) {
  EXPECT_EQ(ScanHead("GET / HTTP/1.1\r\nHost: x\r\n", 0, 100), HeadScan::Partial);
  EXPECT_EQ(ScanHead("GET / HTTP/1.1\r\nHost: x\r\n\r\n", 0, 100), HeadScan::Complete);
  EXPECT_EQ(ScanHead("GET / HTTP/1.1\r\nHost: x\r\n\r\n", 23, 100), HeadScan::Complete);
  EXPECT_EQ(ScanHead("GET / HTTP/1.1\nHost: x\n\n", 0, 100), HeadScan::Complete);
  // A folded line in the body is the body's business.
  EXPECT_EQ(ScanHead("POST / HTTP/1.1\r\nHost: x\r\n\r\na\r\n b", 0, 100), HeadScan::Complete);
  EXPECT_EQ(ScanHead(std::string(101, 'a'), 0, 100), HeadScan::TooLarge);
}

}  // namespace
}  // namespace orvanta::http

namespace orvanta::http {
namespace {

// The framing of a chunked body is measured the same however its bytes are split, line
// ends split across reads included, and the bytes after the body (the next request,
// however long its lines) are left alone.
TEST(ChunkedFramingTest, SplitAnywhereAndStopsAtTheEnd) {
  const std::string body = "3;e=" + std::string(kChunkLineLimit - 8, 'a') + "\r\nq=1\r\n0\r\nX-T: v\r\n\r\n";
  const std::string next = "GET /" + std::string(2 * kChunkLineLimit, 'a') + " HTTP/1.1\r\n";
  for (std::size_t piece = 1; piece <= body.size(); piece = piece * 3 + 1) {
    ChunkedFraming framing(1024, 10);
    const std::string bytes = body + next;
    BodyScan scan = BodyScan::Fine;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      scan = framing.Scan(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(scan, BodyScan::Fine) << "pieces of " << piece;
  }
  ChunkedFraming longLine(1024, 10);
  EXPECT_EQ(longLine.Scan("3;e=" + std::string(kChunkLineLimit - 5, 'a') + "\r\n"), BodyScan::ChunkLineTooLong);
  ChunkedFraming longTrailer(10, 10);
  EXPECT_EQ(longTrailer.Scan("0\r\nX-T: vvvv\r\n\r\n"), BodyScan::TrailerTooLarge);
  ChunkedFraming manyFields(1024, 1);
  EXPECT_EQ(manyFields.Scan("0\r\nA: 1\r\nB: 2\r\n\r\n"), BodyScan::TrailerTooLarge);
}

}  // namespace
}  // namespace orvanta::http
