/*
 * Runs query parameters through ReadJobFilter and applies the resulting filter with Matches to a
 * fixed board of seven jobs. The table cases compare the ids that pass, in board order, with the
 * expected list. Separate tests cover dates that cannot be read and an end date at the top of the
 * integer range. The board's dates sit on day boundaries, so an error of one second in a date
 * bound changes a result.
 */
#include "apps/sandbox/job_filter.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

namespace orvanta::sandbox {
namespace {

constexpr std::int64_t kJan4 = 1735948800;  // 2025-01-04 00:00:00 UTC
// Seconds in a day, used to place the board's dates relative to kJan4.
constexpr std::int64_t kDay = 86400;

// Builds a job from the values the cases search by. Passing nullopt for scheduled makes a job
// without a date.
Job makeJob(std::int64_t id, std::int64_t number, std::string ref, std::string name, std::string customer,
            std::string status, std::vector<std::string> tags, std::optional<std::int64_t> scheduled) {
  Job job;
  job.id = id;
  job.number = number;
  job.refNumber = std::move(ref);
  job.name = std::move(name);
  job.customerName = std::move(customer);
  job.status = std::move(status);
  job.tags = std::move(tags);
  job.scheduledDate = scheduled;
  return job;
}

// A small board of jobs that every case below searches.
const std::vector<Job>& board() {
  // Built on the first call and shared afterwards. Job 3 has the last second of January 4
  // (1736035199) and job 4 the first second of January 5, while job 5 falls one second before
  // January 4 and job 1 has no date. Changing a job here can change the expected ids of many
  // cases.
  static const std::vector<Job> jobs = {
      makeJob(1, 4001, "FS-4001", "Annual sprinkler inspection", "Acme Property Group", "open", {"Urgent", "annual"},
              std::nullopt),
      makeJob(2, 4002, "FA-4002", "Fire alarm panel test", "Bluewater Hospitality", "scheduled", {"alarm"}, kJan4),
      makeJob(3, 4003, "EX-4003", "Extinguisher annual service", "Acme Property Group", "in_progress",
              {"annual", "urgent", "after-hours"}, kJan4 + kDay - 1),
      makeJob(4, 4004, "BF-4004", "Backflow preventer test", "Cedar Ridge Schools", "on_hold", {}, kJan4 + kDay),
      makeJob(5, 5123, "KH-5123", "Hood nozzle replacement", "Delta Logistics", "completed", {"repair"}, kJan4 - 1),
      makeJob(6, 4006, "EL-4006", "Exit sign repair", "Evergreen Senior Living", "closed", {"repair", "warranty"},
              kJan4 + 3 * kDay),
      makeJob(7, 4007, "FS-4007", "Sprinkler head replacement", "Fairview Medical Center", "cancelled", {"sprinkler"},
              kJan4 + 10 * kDay),
  };
  return jobs;
}

struct FilterCase {
  std::string name;
  http::Values query;
  // Listed in board order, since the comparison is between vectors and not sets.
  std::vector<std::int64_t> want;  // ids of the matching jobs
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
};

class JobFilterTest : public testing::TestWithParam<FilterCase> {};

// Each query selects exactly the jobs that its filters describe.
TEST_P(JobFilterTest, SelectsMatchingJobs) {
  // The query is read once, and the same filter is then applied to each job.
  auto filter = ReadJobFilter(GetParam().query);
  ASSERT_TRUE(filter) << filter.error().message;
  std::vector<std::int64_t> got;
  for (const Job& job : board()) {
    if (Matches(*filter, job)) got.push_back(job.id);
  }
  EXPECT_EQ(got, GetParam().want);
}

// Query values are text, so the date is needed in decimal form too.
const std::string kJan4Text = std::to_string(kJan4);

// An end date covers its whole day: with dueByEnd at kJan4, job 3 at 1736035199 passes and job 4
// at 1736035200 does not. Job 1 has no date, so either bound drops it. Filters narrow each other:
// in Combined, the open family leaves jobs 1 to 4, the tag leaves 1 and 3, and the begin date
// removes 1. A negative date is readable and simply matches nothing here.
INSTANTIATE_TEST_SUITE_P(
    Table, JobFilterTest,
    testing::ValuesIn(std::vector<FilterCase>{
        {"NoFilters", {}, {1, 2, 3, 4, 5, 6, 7}},
        {"EmptyValuesFilterNothing",
         {{"refNumber", {""}}, {"status", {""}}, {"dueByEnd", {""}}},
         {1, 2, 3, 4, 5, 6, 7}},
        {"RefNumberPartAnyCase", {{"refNumber", {"fs-"}}}, {1, 7}},
        {"RefNumberMatchesNumber", {{"refNumber", {"512"}}}, {5}},
        {"NameMatchesCustomer", {{"name", {"acme"}}}, {1, 3}},
        {"NameMatchesJobName", {{"name", {"SPRINKLER"}}}, {1, 7}},
        {"StatusOpenFamily", {{"status", {"open"}}}, {1, 2, 3, 4}},
        {"StatusClosedFamily", {{"status", {"closed"}}}, {5, 6, 7}},
        {"StatusAll", {{"status", {"all"}}}, {1, 2, 3, 4, 5, 6, 7}},
        {"StatusExactWord", {{"status", {"on_hold"}}}, {4}},
        {"StatusWordIsCaseSensitive", {{"status", {"On_Hold"}}}, {}},
        {"TagAnyCase", {{"tags", {"URGENT"}}}, {1, 3}},
        {"CommaSeparatedTagsAllRequired", {{"tags", {"annual, urgent"}}}, {1, 3}},
        {"RepeatedTagsAllApply", {{"tags", {"annual", "after-hours"}}}, {3}},
        {"UnknownTag", {{"tags", {"nope"}}}, {}},
        {"BeginIncludesItsMidnight", {{"dueByBegin", {kJan4Text}}}, {2, 3, 4, 6, 7}},
        {"EndIncludesWholeDay", {{"dueByEnd", {kJan4Text}}}, {2, 3, 5}},
        {"OneDayRange", {{"dueByBegin", {kJan4Text}}, {"dueByEnd", {kJan4Text}}}, {2, 3}},
        {"NegativeSeconds", {{"dueByEnd", {"-86400"}}}, {}},
        {"Combined", {{"name", {"a"}}, {"status", {"open"}}, {"tags", {"annual"}}, {"dueByBegin", {kJan4Text}}}, {3}},
        {"UnknownKeysIgnored", {{"page", {"2"}}}, {1, 2, 3, 4, 5, 6, 7}},
    }),
    [](const auto& info) { return info.param.name; });

// A date that is not a whole number of seconds is refused, naming its key.
TEST(ReadJobFilterTest, RejectsUnreadableDates) {
  for (const char* key : {"dueByBegin", "dueByEnd"}) {
    // These cover a calendar date, a trailing letter, a fraction and a leading space, so a number
    // at the start of the text or after a blank is not enough.
    for (const char* bad : {"2025-01-04", "12x", "1.5", " 5"}) {
      auto filter = ReadJobFilter({{key, {bad}}});
      ASSERT_FALSE(filter) << key << "=" << bad;
      EXPECT_NE(filter.error().message.find(key), std::string::npos);
    }
  }
}

// An end date at the very top of the range does not overflow into excluding every job.
TEST(ReadJobFilterTest, HugeEndDateKeepsEverything) {
  // This is the largest 64-bit signed value, so adding the rest of the day to it would overflow.
  auto filter = ReadJobFilter({{"dueByEnd", {"9223372036854775807"}}});
  ASSERT_TRUE(filter);
  // Job 2 is used because it has a date; job 1 would be dropped by any end date.
  EXPECT_TRUE(Matches(*filter, board()[1]));
}

}  // namespace
}  // namespace orvanta::sandbox
