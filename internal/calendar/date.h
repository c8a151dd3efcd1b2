#pragma once
// Reading calendar dates written YYYY-MM-DD as midnight UTC.

#include <cstdint>
#include <string_view>

#include "internal/errors/error.h"

namespace orvanta::calendar {

// ParseDateUnix reads text that must be exactly a four-digit year, a two-digit month and a
// two-digit day joined by hyphens, naming a day that exists, and gives the Unix time in
// seconds of that day's midnight UTC (negative before 1970).
Result<std::int64_t> ParseDateUnix(std::string_view text);

}  // namespace orvanta::calendar
