#pragma once
// The server's own checks of a request before any handler sees it: where a request head
// ends, how long its lines and a chunked body's framing may be, which requests the server
// refuses itself (and with which status), and how the request target reads. Pure
// functions of bytes and parser state, without a socket.

#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/http/request.h"

namespace orvanta::http {

// RequestParser is the parser the server reads requests with.
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// kLineLimit bounds each line of a request head (the request line, each header field)
// and each trailer field of a chunked body, counted with its line end: 64 KiB - 1. It
// sits below what the parser's field store holds (a name or a value of 65,533 bytes; it
// throws beyond), so that no line the server accepts can reach that bound.
inline constexpr std::size_t kLineLimit = (64u << 10) - 1;
// kFieldCountLimit bounds the number of header fields of a request, its trailer fields
// counted in. Each field costs the parser and the request some 200 bytes of their own,
// however short it is: by the head's byte bound alone, a head of a quarter million
// empty fields would take 50 times its size.
inline constexpr std::size_t kFieldCountLimit = 100;
// kChunkLineLimit bounds a chunk-size line of a chunked body with its extensions and
// line end. The parser keeps such a line whole until it ends, and the server reads no
// extension: 4 KiB leaves room for any real one.
inline constexpr std::size_t kChunkLineLimit = 4u << 10;

// HeadScan is how the bytes received so far stand towards a request head.
enum class HeadScan {
  Partial,             // no blank line yet: read on
  Complete,            // a whole head, up to its blank line
  TooLarge,            // more than the header limit without a blank line
  Folded,              // a whole head with a folded (obsolete continuation) line
  RequestLineTooLong,  // a request line longer than kLineLimit
  FieldTooLong,        // a header field line longer than kLineLimit
  TooManyFields,       // more than kFieldCountLimit header fields
};

// ScanHead looks for the end of the request head at the start of data, searching from
// searchFrom (bytes before it were searched already), for a head of at most limit bytes.
// A bare line feed also ends the head, for the parser to refuse. A folded line is
// reported because the parser would join it to the field before it while a proxy in
// front may read it as a field of its own: a request the two read differently could
// smuggle a second one. The lines of a whole head are held to kLineLimit and its fields
// to kFieldCountLimit; the request line of a head found too large is held to kLineLimit
// too, while its other lines are not read further.
HeadScan ScanHead(std::string_view data, std::size_t searchFrom, std::size_t limit);

// BodyScan is how the framing of a chunked body stands towards its bounds.
enum class BodyScan {
  Fine,
  ChunkLineTooLong,  // a chunk-size line longer than kChunkLineLimit
  TrailerTooLarge,   // a trailer field longer than kLineLimit, or a trailer beyond its bounds
};

// ChunkedFraming follows the framing of a chunked body as its bytes arrive, before the
// parser sees them, so that what the parser must hold whole (a chunk-size line, the
// trailer) is bounded before it is buffered. It only measures: the parser stays the
// judge of what the bytes mean, and bytes it would refuse are left for it to refuse.
class ChunkedFraming {
 public:
  // trailerLimit bounds the whole trailer (its fields and the empty line that ends it) and
  // trailerFields the number of its fields: what the head left of the header limit and
  // of kFieldCountLimit, as trailer fields join the head's.
  ChunkedFraming(std::size_t trailerLimit, std::size_t trailerFields)
      : trailerLimit_(trailerLimit), trailerFields_(trailerFields) {}

  // Scan takes the next bytes of the body and tells whether the framing so far stays
  // within its bounds; bytes after the body's end (the next request) are passed over.
  BodyScan Scan(std::string_view bytes);

 private:
  enum class State { SizeLine, Data, DataEnd, Trailer, Done };
  State state_ = State::SizeLine;
  BodyScan result_ = BodyScan::Fine;
  std::size_t trailerLimit_;
  std::size_t trailerFields_;
  // lineLength is the current line's length so far, with its line end.
  std::size_t lineLength_ = 0;
  std::size_t trailerLength_ = 0;
  // size is the chunk size read so far, then the data bytes still to come.
  std::uint64_t size_ = 0;
  // sizeDigits tells whether the size's hexadecimal digits are still being read,
  // sizeReadable whether there was one at least, and no overflow.
  bool sizeDigits_ = true;
  bool sizeReadable_ = false;
  // afterCR tells whether the last byte was a carriage return.
  bool afterCR_ = false;
};

// RequestRead is how far the server has come reading one request.
struct RequestRead {
  HeadScan head = HeadScan::Complete;
  // body is where a chunked body's framing stands towards its bounds.
  BodyScan body = BodyScan::Fine;
  // error is the parser's failure on the head or, once bodyRead, on the body.
  boost::system::error_code error;
  // bodyRead tells whether the parser was also given the body.
  bool bodyRead = false;
  // targetReadable tells whether FillTarget could read the request target.
  bool targetReadable = false;
};

// Refusal gives the status of the plain answer with which the server refuses a request
// itself, or nothing when the request may go on (or, with an error that is no parse
// failure, the connection just ends). The server asks once it has the head (parsed, or
// found too large or folded) and again once it has the body. In order: a head too large
// (431) or folded (400), a request line too long (414), a header field too long or too
// many fields (431);
// a chunk-size line too long (400) or a trailer too large (431); the parser's failures:
// head too large (431), body over its bound (413), anything unreadable (400); then, on
// the head alone, a transfer coding other than a final chunked, which leaves the body's
// length unknown (400), or one in front of chunked, which the server cannot undo (501),
// and an HTTP/1.1 request without exactly one Host (400); last, once the whole request
// is in, a target that cannot be read (400).
std::optional<int> Refusal(const RequestRead& read, const RequestParser& parser);

// FillTarget fills r.path, r.rawPath and r.rawQuery from r.target; false when the target
// cannot be read (not origin, absolute or asterisk form, or a broken escape).
bool FillTarget(Request& r);

}  // namespace orvanta::http
