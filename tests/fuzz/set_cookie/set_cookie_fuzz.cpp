// Fuzzes the Set-Cookie reader and the cookie writer: every cookie read from a
// platform answer, once written, reads back the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/http/cookie.h"
#include "internal/http/header_map.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvanta::http::HeaderMap headers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    headers.Add("Set-Cookie", std::string(text.substr(start, end - start)));
    start = end + 1;
  }
  for (const orvanta::http::Cookie& cookie : orvanta::http::ReadSetCookies(headers)) {
    std::string written = orvanta::http::SerializeCookie(cookie);
    if (written.empty()) continue;  // the writer refuses names it cannot carry
    orvanta::http::HeaderMap again;
    again.Add("Set-Cookie", written);
    auto back = orvanta::http::ReadSetCookies(again);
    FUZZ_CHECK(back.size() == 1);
    FUZZ_CHECK(back[0].name == cookie.name);
    FUZZ_CHECK(back[0].value == cookie.value);
    FUZZ_CHECK(back[0].httpOnly == cookie.httpOnly);
    FUZZ_CHECK(back[0].secure == cookie.secure);
    FUZZ_CHECK(back[0].sameSite == cookie.sameSite);
  }
  return 0;
}
