#pragma once
// The server's own checks of a request before any handler sees it: where a request head
// ends, which requests the server refuses itself (and with which status), and how the
// request target reads. Pure functions of bytes and parser state, without a socket.

#include <boost/beast/http.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

#include "internal/http/request.h"

namespace orvanta::http {

// RequestParser is the parser the server reads requests with.
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// HeadScan is how the bytes received so far stand towards a request head.
enum class HeadScan {
  Partial,   // no blank line yet: read on
  Complete,  // a whole head, up to its blank line
  TooLarge,  // more than the header limit without a blank line
  Folded,    // a whole head with a folded (obsolete continuation) line
};

// ScanHead looks for the end of the request head at the start of data, searching from
// searchFrom (bytes before it were searched already), for a head of at most limit bytes.
// A bare line feed also ends the head, for the parser to refuse. A folded line is
// reported because the parser would join it to the field before it while a proxy in
// front may read it as a field of its own: a request the two read differently could
// smuggle a second one.
HeadScan ScanHead(std::string_view data, std::size_t searchFrom, std::size_t limit);

// RequestRead is how far the server has come reading one request.
struct RequestRead {
  HeadScan head = HeadScan::Complete;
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
// (431) or folded (400); the parser's failures: head too large (431), body over its
// bound (413), anything unreadable (400); then, on the head alone, a transfer coding
// other than a final chunked, which leaves the body's length unknown (400), or one in
// front of chunked, which the server cannot undo (501), and an HTTP/1.1 request without
// exactly one Host (400); last, once the whole request is in, a target that cannot be
// read (400).
std::optional<int> Refusal(const RequestRead& read, const RequestParser& parser);

// FillTarget fills r.path, r.rawPath and r.rawQuery from r.target; false when the target
// cannot be read (not origin, absolute or asterisk form, or a broken escape).
bool FillTarget(Request& r);

}  // namespace orvanta::http
