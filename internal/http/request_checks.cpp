/*
 * Bounds and judges an HTTP request, then splits its target into path and query. ScanHead measures
 * the head in raw bytes, and ChunkedFraming does the same for a chunked body across calls. Refusal
 * turns their results, the parser's error and the head's fields into one status, and the order of
 * its tests decides which status wins. ChunkedFraming alone keeps state between calls, so it needs
 * a body's bytes once each, in order, and a new object for each body.
 */
#include "internal/http/request_checks.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "internal/http/url.h"
#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

namespace bhttp = boost::beast::http;

// onlyChunked tells whether a request names chunked as its only transfer coding, in one
// field: the one coding the server can undo.
bool onlyChunked(const RequestParser::value_type& message) {
  // Two Transfer-Encoding fields fail here even if both say chunked, since the lookup below reads
  // just the first of them.
  if (message.count(bhttp::field::transfer_encoding) != 1) return false;
  const auto value = message[bhttp::field::transfer_encoding];
  std::string_view coding(value.data(), value.size());
  const std::size_t first = coding.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  // Trimming and the case-blind comparison let " Chunked\t" pass, while "gzip, chunked" stays
  // whole and fails.
  coding = coding.substr(first, coding.find_last_not_of(" \t") + 1 - first);
  return ascii::EqualFold(coding, "chunked");
}

// parseFailure gives the status for a parser failure; nothing for a request the client
// ended early or a failure of the connection itself.
std::optional<int> parseFailure(const boost::system::error_code& ec) {
  // Both limit errors share the parser's error category, so they must be picked out before the
  // general 400 below.
  if (ec == bhttp::error::header_limit) return 431;
  if (ec == bhttp::error::body_limit) return 413;
  const bool parseError = ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category();
  // These two errors belong to the parser's category as well, but mean that the client stopped
  // sending, so no answer is due.
  if (parseError && ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) return 400;
  return std::nullopt;
}

}  // namespace

HeadScan ScanHead(std::string_view data, std::size_t searchFrom, std::size_t limit) {
  // A blank line may be split between two reads, so searchFrom has to reach back two bytes into
  // what was searched before. The earlier of the two endings wins, and end is the line feed that
  // closes the last line before the blank one.
  std::size_t end = data.find("\n\n", searchFrom);
  const std::size_t crlf = data.find("\n\r\n", searchFrom);
  if (crlf != std::string_view::npos && (end == std::string_view::npos || crlf < end)) end = crlf;
  if (end == std::string_view::npos) {
    if (data.size() <= limit) return HeadScan::Partial;
    // A long request line is a long target, which has an answer of its own.
    if (data.size() >= kLineLimit && data.substr(0, kLineLimit).find('\n') == std::string_view::npos) {
      return HeadScan::RequestLineTooLong;
    }
    return HeadScan::TooLarge;
  }
  // The view stops before the blank line, so the loop sees just the request line and the fields.
  const std::string_view head = data.substr(0, end + 1);
  std::size_t lineStart = 0;
  std::size_t lines = 0;
  for (std::size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
    if (at + 1 - lineStart > kLineLimit) return lineStart == 0 ? HeadScan::RequestLineTooLong : HeadScan::FieldTooLong;
    // The extra one is the request line: 101 lines pass with a field limit of 100.
    if (++lines > kFieldCountLimit + 1) return HeadScan::TooManyFields;
    if (at + 1 < head.size() && (head[at + 1] == ' ' || head[at + 1] == '\t')) return HeadScan::Folded;
    lineStart = at + 1;
  }
  // The parser holds the request line and the fields each to the limit, not the two together.
  if (end + (data[end + 1] == '\n' ? 2 : 3) > limit) return HeadScan::TooLarge;
  return HeadScan::Complete;
}

BodyScan ChunkedFraming::Scan(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && result_ == BodyScan::Fine && state_ != State::Done) {
    switch (state_) {
      case State::Data: {
        // Data is skipped in one step, at most to the end of these bytes; size_ carries the
        // remainder into the next call.
        const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(size_, bytes.size() - at));
        at += skipped;
        size_ -= skipped;
        if (size_ == 0) {
          state_ = State::DataEnd;
          lineLength_ = 0;
        }
        break;
      }
      case State::DataEnd:
        // The line end after a chunk's data, which the parser checks.
        ++at;
        // The two bytes are counted, not compared. In "5\r\nhello\r\n0\r\n\r\n", the five data
        // bytes and these two lead back to SizeLine for the "0".
        if (++lineLength_ == 2) {
          state_ = State::SizeLine;
          lineLength_ = 0;
          size_ = 0;
          sizeDigits_ = true;
          sizeReadable_ = false;
          afterCR_ = false;
        }
        break;
      case State::SizeLine: {
        const char c = bytes[at++];
        if (++lineLength_ > kChunkLineLimit) {
          result_ = BodyScan::ChunkLineTooLong;
          break;
        }
        if (c == '\n' && afterCR_) {
          if (!sizeReadable_) {
            // Done stops the measuring without reporting a bound as broken.
            state_ = State::Done;  // a size the parser refuses
          } else if (size_ == 0) {
            state_ = State::Trailer;
            lineLength_ = 0;
          } else {
            state_ = State::Data;
          }
          afterCR_ = false;
          break;
        }
        if (sizeDigits_) {
          const int digit = ascii::HexValue(c);
          if (digit < 0) {
            // The first byte that is no digit, such as ";" before an extension or the carriage
            // return, ends the number; size_ keeps its value.
            sizeDigits_ = false;
          } else if (size_ > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            // Another digit would multiply size_ by 16 and overflow 64 bits, so the size is marked
            // unreadable instead of wrapping to a small one.
            sizeDigits_ = false;
            sizeReadable_ = false;
          } else {
            size_ = size_ * 16 + static_cast<unsigned>(digit);
            sizeReadable_ = true;
          }
        }
        afterCR_ = c == '\r';
        break;
      }
      case State::Trailer: {
        const char c = bytes[at++];
        // Both counters run over the closing empty line too, so it uses up two bytes of
        // trailerLimit_.
        if (++lineLength_ > kLineLimit || ++trailerLength_ > trailerLimit_) {
          result_ = BodyScan::TrailerTooLarge;
          break;
        }
        if (c == '\n' && afterCR_) {
          // A length of two here means a bare CR LF, the empty line that ends the trailer; a
          // longer line is a field and uses up one of trailerFields_.
          if (lineLength_ == 2) {
            state_ = State::Done;
          } else if (trailerFields_ == 0) {
            result_ = BodyScan::TrailerTooLarge;
            break;
          } else {
            --trailerFields_;
          }
          lineLength_ = 0;
        }
        afterCR_ = c == '\r';
        break;
      }
      case State::Done: break;
    }
  }
  // A broken bound is kept in result_, so later calls skip the loop and report it again.
  return result_;
}

std::optional<int> Refusal(const RequestRead& read, const RequestParser& parser) {
  if (read.head == HeadScan::TooLarge) return 431;
  if (read.head == HeadScan::Folded) return 400;
  if (read.head == HeadScan::RequestLineTooLong) return 414;
  if (read.head == HeadScan::FieldTooLong || read.head == HeadScan::TooManyFields) return 431;
  if (read.body == BodyScan::ChunkLineTooLong) return 400;
  if (read.body == BodyScan::TrailerTooLarge) return 431;
  // Returns even when parseFailure gives nothing: after an error the parser's message is not
  // examined further.
  if (read.error) return parseFailure(read.error);
  // Judged on the head alone: the fields of a chunked body's trailer join the parser's.
  if (!read.bodyRead) {
    const RequestParser::value_type& message = parser.get();
    if (message.count(bhttp::field::transfer_encoding) != 0) {
      if (!parser.chunked()) return 400;
      // "gzip, chunked" gets this far because its last coding is chunked; "gzip" alone was
      // answered with 400 above.
      if (!onlyChunked(message)) return 501;
    }
    if (message.version() >= 11 && message.count(bhttp::field::host) != 1) return 400;
  }
  // A bad target waits until the request is complete, so a request without a body can be refused
  // on the first call and one with a body on a later one.
  if (parser.is_done() && !read.targetReadable) return 400;
  return std::nullopt;
}

bool FillTarget(Request& r) {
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
  // Set before the path is decoded, so a false return can leave rawQuery filled. Neither rawQuery
  // nor rawPath is cleared here, so r should start with both empty.
  if (question != std::string_view::npos) r.rawQuery = std::string(target.substr(question + 1));
  auto decoded = PathUnescape(encodedPath);
  if (!decoded) return false;
  r.path = std::move(*decoded);
  if (PathEscape(r.path) != encodedPath) r.rawPath = std::string(encodedPath);
  return true;
}

}  // namespace orvanta::http
