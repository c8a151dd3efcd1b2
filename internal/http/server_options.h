#pragma once
// ServerOptions bounds what the server reads of one request.

#include <cstddef>

namespace orvanta::http {

struct ServerOptions {
  // headerLimit bounds the request line and header fields; a larger head gets 431.
  std::size_t headerLimit = 1 << 20;
  // bodyLimit bounds a request body; a larger one gets 413.
  std::size_t bodyLimit = 1 << 20;
};

}  // namespace orvanta::http
