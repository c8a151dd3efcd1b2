/*
 * Turns a strict YYYY-MM-DD text into Unix seconds in stages: shape, digits, month range, then
 * whether the day exists in that month.
 */
#include "internal/calendar/date.h"

#include <chrono>
#include <string>

namespace orvanta::calendar {
namespace {

// digits reads exactly n ASCII digits at text[pos...]; -1 when any is not a digit.
int digits(std::string_view text, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

Result<std::int64_t> ParseDateUnix(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return Fail("parsing time \"" + std::string(text) + "\" as YYYY-MM-DD: " + std::string(why));
  };
  // The length is tested first, so the fixed indexes here and in the digits calls stay inside the
  // text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return fail("not of the form YYYY-MM-DD");
  int year = digits(text, 0, 4);
  int month = digits(text, 5, 2);
  int day = digits(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return fail("not of the form YYYY-MM-DD");
  if (month < 1 || month > 12) return fail("month out of range");
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  // ok() knows month lengths and leap years: 2024-02-29 passes, while 2023-02-29 and a day of 00
  // fail.
  if (!ymd.ok()) return fail("day out of range");
  // Days are counted from 1970-01-01, so 1970-01-02 gives 86400.
  return std::chrono::sys_seconds(std::chrono::sys_days(ymd)).time_since_epoch().count();
}

}  // namespace orvanta::calendar
