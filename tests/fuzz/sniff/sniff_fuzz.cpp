// Fuzzes content sniffing: any bytes give a non-empty media type, and only the first
// bytes count.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/http/sniff.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view type = orvanta::http::DetectContentType(bytes);
  FUZZ_CHECK(!type.empty());
  FUZZ_CHECK(orvanta::http::DetectContentType(bytes.substr(0, orvanta::http::kSniffLength)) == type);
  return 0;
}
