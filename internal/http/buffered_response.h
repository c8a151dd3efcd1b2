#pragma once
// BufferedResponse is the ResponseWriter that holds a whole answer in memory: the server
// hands one to each handler and writes the answer once the handler has returned. Tests
// use it to call a handler directly and look at what it answered.

#include <string>
#include <string_view>

#include "internal/http/header_map.h"
#include "internal/http/response_writer.h"

namespace orvanta::http {

class BufferedResponse final : public ResponseWriter {
 public:
  HeaderMap& Header() override { return header_; }
  // WriteHeader fixes the status and takes a copy of the header fields; a later call is
  // ignored with the log line "http: superfluous response.WriteHeader call". A code
  // outside 100..999 is a programming fault and throws std::invalid_argument. An interim
  // (1xx) status cannot go ahead of a buffered answer and is dropped.
  void WriteHeader(int status) override;
  // Write appends to the body, fixing status 200 first when none was sent. Statuses that
  // carry no body (1xx, 204, 304) drop the bytes.
  void Write(std::string_view bytes) override;

  // Status gives the status sent, or 200 when the handler sent none.
  int Status() const { return wroteHeader_ ? status_ : 200; }
  // Body gives the body bytes written so far.
  std::string_view Body() const { return body_; }
  // FinalHeader gives the header fields as they go out for a request with method: the
  // fields fixed by the status, a sniffed Content-Type when none was set and the body is
  // not empty, and the Content-Length of the buffered body.
  HeaderMap FinalHeader(std::string_view method) const;
  // SerializeHead gives the status line and header fields as they go on the wire, with a
  // Date field and the Connection field that keepAlive and the request's HTTP version
  // (10 or 11) call for; WireBody gives the body bytes that follow them.
  std::string SerializeHead(std::string_view method, unsigned version, bool keepAlive) const;
  std::string_view WireBody(std::string_view method) const;
  // Serialize gives the whole answer: SerializeHead followed by WireBody.
  std::string Serialize(std::string_view method, unsigned version, bool keepAlive) const;
  // WantsClose reports whether the handler asked to end the connection ("Connection: close").
  bool WantsClose() const;

 private:
  const HeaderMap& sentHeader() const { return wroteHeader_ ? sent_ : header_; }

  HeaderMap header_;
  HeaderMap sent_;
  bool wroteHeader_ = false;
  int status_ = 200;
  std::string body_;
};

}  // namespace orvanta::http
