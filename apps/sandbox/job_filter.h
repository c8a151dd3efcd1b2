#pragma once
// JobFilter is a job search as the platform reads it from the query of GET /job. Every
// filter that is given must match; a key given several times applies every value.
//
//   refNumber   part of the job's reference number or of its number, any case
//   name        part of the customer's name or of the job's name, any case
//   status      "open" (open, scheduled, in_progress, on_hold), "closed" (completed,
//               closed, cancelled), "all", or one status word exactly
//   tags        comma-separated tag names, each of which the job must carry, any case
//   dueByBegin  Unix seconds: scheduled at or after
//   dueByEnd    Unix seconds: scheduled before the end of that day (value + 86400)
//
// Empty values filter nothing; jobs without a scheduled date fail both date filters.

#include <cstdint>
#include <string>
#include <vector>

#include "apps/sandbox/dataset.h"
#include "internal/errors/error.h"
#include "internal/http/url.h"

namespace orvanta::sandbox {

struct JobFilter {
  std::vector<std::string> refNumbers;  // lower case
  std::vector<std::string> names;       // lower case
  std::vector<std::string> statuses;
  std::vector<std::string> tags;  // lower case, one tag each
  std::vector<std::int64_t> dueByBegin;
  std::vector<std::int64_t> dueByEnd;
};

// ReadJobFilter reads the filter from a parsed query; a date that is not a whole number of
// seconds is an error naming the key. Unknown keys are ignored.
Result<JobFilter> ReadJobFilter(const http::Values& query);

// Matches reports whether job passes every filter.
bool Matches(const JobFilter& filter, const Job& job);

}  // namespace orvanta::sandbox
