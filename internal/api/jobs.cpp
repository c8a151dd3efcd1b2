#include "internal/api/jobs.h"

#include <fmt/format.h>

#include "internal/api/record_fields.h"

namespace orvanta::api {

std::string String(const Address& a) {
  return fmt::format("{}, {}, {} {}", a.Street, a.City, a.State, a.PostalCode);
}

std::string DescribeJobsData(const JobsData& data) { return DescribeRecord(data, true); }

Value JobsValue(std::shared_ptr<const std::vector<Job>> jobs) {
  if (!jobs) return Value(Value::List{});
  return FieldValue(std::move(jobs));
}

}  // namespace orvanta::api
