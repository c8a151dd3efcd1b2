// Fuzzes the URL encoders: decoding undoes every encoding, and decoding arbitrary
// text either fails cleanly or gives a value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/http/url.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  using namespace orvanta::http;
  FUZZ_CHECK(QueryUnescape(QueryEscape(s)) == s);
  FUZZ_CHECK(PathUnescape(PathEscape(s)) == s);
  std::string segment = PathSegmentEscape(s);
  FUZZ_CHECK(segment.find('/') == std::string::npos);
  FUZZ_CHECK(PathUnescape(segment) == s);
  (void)QueryUnescape(s);
  (void)PathUnescape(s);
  return 0;
}
