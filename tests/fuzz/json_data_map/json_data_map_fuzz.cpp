// Fuzzes the reader of platform answers into data maps: any body gives a value or an
// error, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/api/data_map.h"
#include "internal/json/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto map = orvanta::api::decodeDataMap(body);
  if (map) (void)orvanta::api::mismatchMessage(*map, "invoice");
  (void)orvanta::json::Parse(body);
  return 0;
}
