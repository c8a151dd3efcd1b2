// Fuzzes the date reader: any text gives seconds or an error, never a crash or an
// overflow.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/calendar/date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orvanta::calendar::ParseDateUnix(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
