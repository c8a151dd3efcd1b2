// Fuzzes the Cookie header reader: any header gives a value or nothing, and a value
// found holds only bytes a cookie value may carry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/http/cookie.h"
#include "internal/http/request.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvanta::http::Request request;
  // A second header line makes the reader walk several fields.
  std::size_t split = text.find('\n');
  request.headers.Add("Cookie", std::string(text.substr(0, split)));
  if (split != std::string_view::npos) request.headers.Add("Cookie", std::string(text.substr(split + 1)));
  for (std::string_view name : {"session", "PHPSESSID", "a"}) {
    auto value = orvanta::http::ReadCookie(request, name);
    if (!value) continue;
    for (unsigned char b : *value) FUZZ_CHECK(orvanta::http::ValidCookieValueByte(b));
  }
  return 0;
}
