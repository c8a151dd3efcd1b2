// Fuzzes the reader of job search answers into job records, and the description
// and page value made from what it read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/api/jobs.h"
#include "internal/record/field_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto jobs = orvanta::record::DecodeJSON<orvanta::api::JobsResponse>(body);
  if (!jobs) return 0;
  (void)orvanta::api::DescribeJobsData(jobs->Data);
  (void)orvanta::api::JobsValue(std::make_shared<const std::vector<orvanta::api::Job>>(jobs->Data.Jobs));
  return 0;
}
