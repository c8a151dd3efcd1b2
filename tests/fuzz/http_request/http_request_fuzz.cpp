// Fuzzes the reading of HTTP/1 requests the way a connection reads them, without a
// socket: the input is a connection's bytes, arriving in pieces, read into the head scan
// (ScanHead), the parser and a chunked body's framing (ChunkedFraming), with Refusal
// asked after the head and after the body, request after request. Beyond not crashing
// (the parser throws on a field that its store cannot hold), every input must keep what
// is buffered at once within the bounds, and serve the same requests whether its bytes
// come at once or in small pieces.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "internal/http/request_checks.h"
#include "internal/http/server_options.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace bhttp = boost::beast::http;
using orvanta::http::BodyScan;
using orvanta::http::ChunkedFraming;
using orvanta::http::HeadScan;
using orvanta::http::RequestParser;
using orvanta::http::RequestRead;

// The bounds are small enough that inputs of a few hundred KiB reach every one of them.
const orvanta::http::ServerOptions kOptions{.headerLimit = 128u << 10, .bodyLimit = 64u << 10};

// Connection hands out the input in pieces of one size, as reads would.
struct Connection {
  std::string_view input;
  std::size_t piece;
  std::string buffer;  // bytes read and not yet taken
  // read appends the next piece; false at the end of the input.
  bool read() {
    if (input.empty()) return false;
    const std::size_t n = std::min(piece, input.size());
    buffer.append(input.substr(0, n));
    input.remove_prefix(n);
    // What is buffered at once stays within the largest bound and one read.
    FUZZ_CHECK(buffer.size() <= kOptions.headerLimit + orvanta::http::kChunkLineLimit + 2 + n);
    return true;
  }
};

// outcome reads the input's requests in pieces of piece bytes and lists what became of
// each: "served" with what the handler would see, or "refused" (the status left out:
// which of two faults in one request is met first depends on how its bytes arrive).
std::string outcome(std::string_view input, std::size_t piece) {
  Connection c{input, piece, {}};
  std::string result;
  while (true) {
    // The head, after any empty lines
    RequestRead read;
    std::size_t searched = 0;
    std::size_t skipped = 0;
    while (true) {
      if (searched == 0) {
        const std::size_t blank = std::min(c.buffer.find_first_not_of("\r\n"), c.buffer.size());
        c.buffer.erase(0, blank);
        skipped += blank;
        if (skipped > kOptions.headerLimit) {
          read.head = HeadScan::TooLarge;
          break;
        }
      }
      read.head = orvanta::http::ScanHead(c.buffer, searched, kOptions.headerLimit);
      if (read.head != HeadScan::Partial) break;
      searched = c.buffer.size() < 2 ? 0 : c.buffer.size() - 2;
      if (!c.read()) return result + "ended\n";
    }
    RequestParser parser;
    parser.header_limit(static_cast<std::uint32_t>(kOptions.headerLimit));
    parser.body_limit(kOptions.bodyLimit);
    boost::system::error_code ec;
    std::size_t headSize = 0;
    orvanta::http::Request request;
    if (read.head == HeadScan::Complete) {
      headSize = parser.put(boost::asio::buffer(c.buffer.data(), c.buffer.size()), ec);
      c.buffer.erase(0, headSize);
      if (!ec) {
        request.method = std::string(parser.get().method_string());
        request.target = std::string(parser.get().target());
        read.targetReadable = orvanta::http::FillTarget(request);
      }
      read.error = ec;
    }
    if (orvanta::http::Refusal(read, parser)) return result + "refused\n";
    if (ec) return result + "ended\n";

    // The body
    if (!parser.is_done()) {
      parser.eager(true);
      std::optional<ChunkedFraming> framing;
      if (parser.chunked()) {
        const auto fields = static_cast<std::size_t>(std::distance(parser.get().begin(), parser.get().end()));
        framing.emplace(kOptions.headerLimit - std::min(headSize, kOptions.headerLimit),
                        orvanta::http::kFieldCountLimit - std::min(fields, orvanta::http::kFieldCountLimit));
      }
      std::size_t fresh = c.buffer.size();
      while (true) {
        if (framing) {
          read.body = framing->Scan(std::string_view(c.buffer).substr(c.buffer.size() - fresh));
          if (read.body != BodyScan::Fine) break;
        }
        if (!c.buffer.empty()) {
          c.buffer.erase(0, parser.put(boost::asio::buffer(c.buffer.data(), c.buffer.size()), ec));
          if (ec == bhttp::error::need_more) ec.clear();
          if (ec || parser.is_done()) break;
        }
        const std::size_t before = c.buffer.size();
        if (!c.read()) {
          parser.put_eof(ec);
          break;
        }
        fresh = c.buffer.size() - before;
      }
      read.error = ec;
      read.bodyRead = true;
      if (orvanta::http::Refusal(read, parser)) return result + "refused\n";
      if (ec) return result + "ended\n";
    }
    FUZZ_CHECK(parser.is_done());
    result += "served " + request.method + " " + request.target + " " + std::to_string(parser.get().body().size()) +
              (parser.get().keep_alive() ? "\n" : " close\n");
    if (!parser.get().keep_alive()) return result;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string whole = outcome(input, std::max<std::size_t>(size, 1));
  // Pieces of 1 to 64 bytes picked by the input's first byte, times one more for every
  // 16 KiB of input: a few hundred reads at most, so that long inputs run fast as well.
  const std::size_t piece = (size == 0 ? 1 : 1 + data[0] % 64) * (1 + size / (16u << 10));
  FUZZ_CHECK(outcome(input, piece) == whole);
  return 0;
}
