/*
 * Turns a search query into a JobFilter and tests single jobs against it. ReadJobFilter does the
 * work that depends only on the query: it drops empty values, splits tag lists, parses dates and
 * lower-cases references, names and tags. Matches relies on that and folds only the job's side, so
 * a filter built by hand must hold lower-case text too. Statuses keep their case and are compared
 * exactly.
 */
#include "apps/sandbox/job_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/text/ascii.h"

namespace orvanta::sandbox {
namespace {

constexpr std::int64_t kDaySeconds = 86400;
// A status in neither this list nor the closed one is found only by "all" or by its own word.
constexpr std::array<std::string_view, 4> kOpenStatuses = {"open", "scheduled", "in_progress", "on_hold"};
constexpr std::array<std::string_view, 3> kClosedStatuses = {"completed", "closed", "cancelled"};

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// containsFolded reports whether needle (already lower case) is part of haystack, any case.
bool containsFolded(std::string_view haystack, std::string_view needle) {
  return ascii::ToLower(haystack).find(needle) != std::string::npos;
}

// The group words are tested before the exact comparison, so "open" finds "on_hold" as well and
// cannot select the status "open" alone.
bool statusMatches(std::string_view wanted, std::string_view status) {
  if (wanted == "all") return true;
  if (wanted == "open") return std::ranges::find(kOpenStatuses, status) != kOpenStatuses.end();
  if (wanted == "closed") return std::ranges::find(kClosedStatuses, status) != kClosedStatuses.end();
  return wanted == status;
}

// The whole tag must be equal, unlike names and references, where a part is enough. The tag passed
// in must already be lower case.
bool hasTag(const Job& job, std::string_view tag) {
  return std::ranges::any_of(job.tags, [&](const std::string& t) { return ascii::ToLower(t) == tag; });
}

Result<std::int64_t> readSeconds(std::string_view key, std::string_view text) {
  std::int64_t seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Parsing stops at the first character that does not fit, so the end check is what refuses
  // "12x". A value too large for 64 bits is refused through the error code; a leading minus is
  // accepted.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail(fmt::format("{} must be Unix seconds, got \"{}\"", key, text));
  }
  return seconds;
}

// filledValues gives the query's non-empty values for key, in order.
std::vector<std::string_view> filledValues(const http::Values& query, std::string_view key) {
  // The views point into the query's strings, so the query must outlive them.
  std::vector<std::string_view> filled;
  if (auto it = query.find(key); it != query.end()) {
    for (const std::string& v : it->second) {
      if (!v.empty()) filled.push_back(v);
    }
  }
  return filled;
}

// addTags adds the lower-cased tags of a comma-separated list; blanks around them are dropped.
void addTags(std::string_view list, std::vector<std::string>& tags) {
  while (!list.empty()) {
    auto comma = list.find(',');
    // Without a comma, substr takes the rest of the list, and the last step then empties it to end
    // the loop. "Red, ,Blue " adds "red" and "blue".
    std::string_view tag = trim(list.substr(0, comma));
    if (!tag.empty()) tags.push_back(ascii::ToLower(tag));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
}

}  // namespace

Result<JobFilter> ReadJobFilter(const http::Values& query) {
  JobFilter filter;
  for (std::string_view v : filledValues(query, "refNumber")) filter.refNumbers.push_back(ascii::ToLower(v));
  for (std::string_view v : filledValues(query, "name")) filter.names.push_back(ascii::ToLower(v));
  for (std::string_view v : filledValues(query, "status")) filter.statuses.emplace_back(v);
  for (std::string_view v : filledValues(query, "tags")) addTags(v, filter.tags);
  // Each key is paired with the list it fills, so both dates share one parsing and error path.
  for (auto [key, to] : {std::pair{"dueByBegin", &filter.dueByBegin}, std::pair{"dueByEnd", &filter.dueByEnd}}) {
    for (std::string_view v : filledValues(query, key)) {
      auto seconds = readSeconds(key, v);
      if (!seconds) return std::unexpected(seconds.error());
      to->push_back(*seconds);
    }
  }
  return filter;
}

bool Matches(const JobFilter& filter, const Job& job) {
  // A reference may also be found in the job's number: "400" finds job number 4001 whatever its
  // refNumber is.
  const std::string number = std::to_string(job.number);
  for (const std::string& ref : filter.refNumbers) {
    if (!containsFolded(job.refNumber, ref) && number.find(ref) == std::string::npos) return false;
  }
  for (const std::string& name : filter.names) {
    if (!containsFolded(job.customerName, name) && !containsFolded(job.name, name)) return false;
  }
  // Several statuses narrow the search instead of widening it: "open" and "closed" together match
  // no job, as their lists share no word.
  for (const std::string& status : filter.statuses) {
    if (!statusMatches(status, job.status)) return false;
  }
  for (const std::string& tag : filter.tags) {
    if (!hasTag(job, tag)) return false;
  }
  if (!filter.dueByBegin.empty() || !filter.dueByEnd.empty()) {
    if (!job.scheduledDate) return false;
    const std::int64_t when = *job.scheduledDate;
    for (std::int64_t begin : filter.dueByBegin) {
      if (when < begin) return false;
    }
    // The end day counts in full: the filter names its midnight.
    for (std::int64_t end : filter.dueByEnd) {
      // The first test keeps the addition from overflowing; an end so close to the maximum
      // excludes nothing, as no time could reach the sum. With an end of 1000, a job at 87399
      // passes and one at 87400 does not.
      if (end <= std::numeric_limits<std::int64_t>::max() - kDaySeconds && when >= end + kDaySeconds) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace orvanta::sandbox
