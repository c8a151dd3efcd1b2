#pragma once
// ResponseWriter is how a handler answers. The first WriteHeader or Write sends the
// status (a Write without a status implies 200); after that the status and the header
// fields are fixed: a later WriteHeader is ignored with a warning log line and later
// header changes have no effect. When the handler set no Content-Type, the server
// derives one from the first bytes of the body (content sniffing).

#include <string_view>

#include "internal/http/header_map.h"

namespace orvanta::http {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Header gives the header fields that the status will carry.
  virtual HeaderMap& Header() = 0;
  // WriteHeader sends the status; only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Write appends body bytes, sending status 200 first when no status was sent.
  virtual void Write(std::string_view bytes) = 0;
};

}  // namespace orvanta::http
