/*
 * Converts between seconds since the epoch and the fixed English text of an HTTP date. Writing
 * splits the time into a day and a time of day and appends the parts in order. Parsing walks the
 * text once with a reader, whose steps each consume what they matched, then checks the ranges
 * before building the time. Both directions share the name tables, whose order carries meaning.
 */
#include "internal/http/http_date.h"

#include <array>

namespace orvanta::http {
namespace {

// Sunday comes first because FormatHTTPDate indexes this table with c_encoding(), which counts
// Sunday as 0.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pads with zeros up to width, not counting the sign: 7 at width 2 gives "07", and -5 at width 4
// gives "-0005". A longer number is written whole.
void appendNumber(std::string& out, long long n, int width) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (n < 0) out += '-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
  out += digits;
}

// reader walks the date text; every step gives false when the text does not fit.
struct reader {
  std::string_view rest;

  bool literal(std::string_view s) {
    if (!rest.starts_with(s)) return false;
    rest.remove_prefix(s.size());
    return true;
  }
  // On a match index is the position in names; otherwise index and rest stay as they were.
  bool oneOf(const auto& names, int& index) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (rest.starts_with(names[i])) {
        rest.remove_prefix(names[i].size());
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  // digits reads between minDigits and maxDigits decimal digits.
  bool digits(std::size_t minDigits, std::size_t maxDigits, int& value) {
    std::size_t n = 0;
    value = 0;
    // Stops at maxDigits even when more digits follow: "123" read with a maximum of 2 gives 12 and
    // leaves "3", which the caller's next literal then refuses.
    while (n < maxDigits && n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
      value = value * 10 + (rest[n] - '0');
      ++n;
    }
    if (n < minDigits) return false;
    rest.remove_prefix(n);
    return true;
  }
};

}  // namespace

std::string FormatHTTPDate(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  // floor rounds towards the past, so a time before 1970 still has a time of day from 0 up: -1
  // second becomes 31 Dec 1969, 23:59:59.
  sys_days day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<seconds> time(t - day);
  std::string out;
  out.reserve(29);
  out += kWeekdays[weekday(day).c_encoding()];
  out += ", ";
  appendNumber(out, static_cast<unsigned>(ymd.day()), 2);
  out += ' ';
  // Months count from 1, the table from 0.
  out += kMonths[static_cast<unsigned>(ymd.month()) - 1];
  out += ' ';
  appendNumber(out, static_cast<int>(ymd.year()), 4);
  out += ' ';
  appendNumber(out, time.hours().count(), 2);
  out += ':';
  appendNumber(out, time.minutes().count(), 2);
  out += ':';
  appendNumber(out, time.seconds().count(), 2);
  out += " GMT";
  return out;
}

std::optional<std::chrono::sys_seconds> ParseHTTPDate(std::string_view text) {
  using namespace std::chrono;
  reader r{text};
  int weekdayIndex = 0, dayNumber = 0, monthIndex = 0, yearNumber = 0, hour = 0, minute = 0, second = 0;
  // The weekday must be a known name, but it is not compared with the date.
  if (!r.oneOf(kWeekdays, weekdayIndex) || !r.literal(", ")) return std::nullopt;
  if (!r.digits(2, 2, dayNumber)) return std::nullopt;
  // The separator after the day decides the form: blanks or hyphens, the same twice.
  std::string_view separator = r.rest.starts_with('-') ? "-" : " ";
  if (!r.literal(separator) || !r.oneOf(kMonths, monthIndex) || !r.literal(separator)) return std::nullopt;
  if (!r.digits(4, 4, yearNumber) || !r.literal(" ")) return std::nullopt;
  if (!r.digits(1, 2, hour) || !r.literal(":") || !r.digits(2, 2, minute) || !r.literal(":") ||
      !r.digits(2, 2, second) || !r.literal(" ")) {
    return std::nullopt;
  }
  // Comparing all that is left also refuses text after the zone.
  if (r.rest != "GMT" && r.rest != "UTC") return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  year_month_day ymd{year(yearNumber), month(static_cast<unsigned>(monthIndex + 1)),
                     day(static_cast<unsigned>(dayNumber))};
  // Without this check 30 Feb 2023 would convert to 2 March.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace orvanta::http
