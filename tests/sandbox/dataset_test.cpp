/*
 * Loads the seed file once for the whole SeedTest suite and checks its accounts, invoices and
 * jobs, then grows copies of it with synthetic jobs. The SeedTest cases share one Dataset through
 * a static pointer, so a case that changes data must work on its own copy. Invoices are inspected
 * as JSON values by key, while jobs are read through struct fields and the JSON text kept beside
 * them. A separate table feeds small broken texts to ParseDataset and looks for a fragment of the
 * error message.
 */
#include "apps/sandbox/dataset.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <set>

#include "internal/json/json_reader.h"

namespace orvanta::sandbox {
namespace {

// The path is relative, so whether the file is found depends on the directory the tests run in.
constexpr const char* kSeedFile = "apps/sandbox/data/seed.json";

class SeedTest : public testing::Test {
 protected:
  // Runs once before the first SeedTest case. If loading fails, ASSERT_TRUE returns before the
  // assignment and seed_ stays null.
  static void SetUpTestSuite() {
    auto loaded = LoadDataset(kSeedFile);
    ASSERT_TRUE(loaded) << loaded.error().message;
    seed_ = new Dataset(std::move(*loaded));
  }
  // Deleting a null pointer does nothing, so this also works after a failed load.
  static void TearDownTestSuite() { delete seed_; }
  static Dataset* seed_;
};
Dataset* SeedTest::seed_ = nullptr;

// The seed has the demo accounts, with credentials only, and invoices in every status.
TEST_F(SeedTest, AccountsAndInvoices) {
  std::set<std::string> emails;
  for (const User& u : seed_->users) {
    emails.insert(u.email);
    EXPECT_EQ(u.credentials.passwordHash.size(), 64u) << u.email;
    EXPECT_GE(u.credentials.iterations, 1) << u.email;
  }
  EXPECT_TRUE(emails.contains("office@orvanta.test"));
  EXPECT_TRUE(emails.contains("accounting@orvanta.test"));
  EXPECT_TRUE(emails.contains("viewer@orvanta.test"));
  EXPECT_TRUE(std::ranges::any_of(seed_->users, [](const User& u) { return !u.deniedInvoices.empty(); }));

  EXPECT_GE(seed_->invoices.size(), 50u);
  std::set<std::string_view> statuses;
  std::set<std::int64_t> ids;
  for (const Value& invoice : seed_->invoices) {
    statuses.insert(TextAt(invoice, "status"));
    // insert gives false in second for an id already in the set, so two invoices with one id fail
    // here.
    EXPECT_TRUE(ids.insert(*IntegerAt(invoice, "id")).second);
    for (const char* key : {"customer", "job", "location"}) {
      const Value* part = invoice.Lookup(key);
      // ASSERT rather than EXPECT, because the next line dereferences part.
      ASSERT_TRUE(part && part->AsMap()) << key;
      EXPECT_FALSE(TextAt(*part, "name").empty()) << key;
    }
    const Value* items = invoice.Lookup("items");
    // The order of the tests matters: each pointer is checked before the next step goes through
    // it.
    ASSERT_TRUE(items && items->AsList() && !items->AsList()->empty());
  }
  // The set holds distinct statuses, so a status that no invoice has makes it smaller than the
  // list.
  EXPECT_EQ(statuses.size(), std::size(kInvoiceStatuses));
}

// Jobs are many, ordered by id, and written with whole numbers only where the client
// decodes integers (an exponent or a fraction there fails the client's decoding).
TEST_F(SeedTest, JobsAreOrderedAndIntegral) {
  ASSERT_GE(seed_->jobs.size(), 200u);
  // Equal neighbours also count as sorted, so this checks the order of the ids but not that they
  // are unique.
  EXPECT_TRUE(std::ranges::is_sorted(seed_->jobs, std::less<>(), &Job::id));
  std::set<std::string_view> statuses;
  int unscheduled = 0;
  for (const Job& job : seed_->jobs) {
    statuses.insert(job.status);
    if (!job.scheduledDate) ++unscheduled;
    // A number written with a positive exponent, such as 1.7e+09, contains this text. The search
    // covers the whole record, so a string value containing it would fail too.
    EXPECT_EQ(job.json.find("e+"), std::string::npos) << job.json;
    // The key must be present even for a job without a date, which the count above shows to occur.
    EXPECT_NE(job.json.find("\"scheduledDate\":"), std::string::npos);
  }
  EXPECT_EQ(statuses.size(), 7u);
  EXPECT_GT(unscheduled, 0);
  EXPECT_FALSE(seed_->attachments.empty());
  EXPECT_FALSE(seed_->deficiencies.empty());
}

// Synthetic jobs get fresh ids, numbers and reference numbers, the same ones every time.
TEST_F(SeedTest, SyntheticJobsAreFreshAndRepeatable) {
  // Copies keep the shared seed unchanged for the other cases, and give both runs the same
  // starting point.
  Dataset a = *seed_;
  Dataset b = *seed_;
  ASSERT_TRUE(AddSyntheticJobs(a, 500));
  ASSERT_TRUE(AddSyntheticJobs(b, 500));
  ASSERT_EQ(a.jobs.size(), seed_->jobs.size() + 500);
  std::set<std::int64_t> ids, numbers;
  std::set<std::string> refs;
  // The loop covers the seed's jobs as well as the added ones, so a synthetic value that collides
  // with a seeded one also fails.
  for (const Job& job : a.jobs) {
    EXPECT_TRUE(ids.insert(job.id).second);
    EXPECT_TRUE(numbers.insert(job.number).second);
    EXPECT_TRUE(refs.insert(job.refNumber).second) << job.refNumber;
  }
  EXPECT_TRUE(std::ranges::is_sorted(a.jobs, std::less<>(), &Job::id));
  for (std::size_t i = 0; i < a.jobs.size(); ++i) ASSERT_EQ(a.jobs[i].json, b.jobs[i].json);
  const Job& last = a.jobs.back();
  // A job holds its id and reference number twice, as fields and inside its JSON text, and the two
  // must agree. The id is cast because JSON numbers are compared as doubles, which hold whole
  // numbers exactly up to 2^53.
  auto record = json::Parse(last.json);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record->Lookup("id")->AsNumber(), static_cast<double>(last.id));
  EXPECT_EQ(*record->Lookup("refNumber")->AsText(), last.refNumber);
}

struct BadFile {
  std::string name;
  std::string text;
  // A fragment that the error message must contain, not the whole message.
  std::string mentions;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
};

class ParseDatasetRejectsTest : public testing::TestWithParam<BadFile> {};

// A broken data file is refused with a message that names the record at fault.
TEST_P(ParseDatasetRejectsTest, NamesTheFault) {
  auto data = ParseDataset(GetParam().text);
  ASSERT_FALSE(data);
  EXPECT_NE(data.error().message.find(GetParam().mentions), std::string::npos) << data.error().message;
}

// Record positions count from zero: in JobTextDate the first job is good and the second has a text
// date, so the message must name jobs[1].
INSTANTIATE_TEST_SUITE_P(
    Table, ParseDatasetRejectsTest,
    testing::ValuesIn(std::vector<BadFile>{
        {"NotJson", "{", "not JSON"},
        {"NotObject", "[]", "not a JSON object"},
        {"UserWithoutHash", R"({"users":[{"email":"a@b","salt":"00","iterations":1}]})", "users[0]"},
        {"InvoiceBadStatus", R"({"invoices":[{"id":1,"invoiceNumber":"INV-1","status":"sent"}]})", "invoices[0]"},
        {"InvoiceFractionalID", R"({"invoices":[{"id":1.5,"invoiceNumber":"I","status":"ok"}]})", "invoices[0]"},
        {"JobTextNumber", R"({"jobs":[{"id":1,"number":"7"}]})", "jobs[0]"},
        {"JobTextDate", R"({"jobs":[{"id":1,"number":7},{"id":2,"number":8,"scheduledDate":"x"}]})", "jobs[1]"},
        {"AttachmentWithoutJob", R"({"attachments":[{"id":1}]})", "attachments[0]"},
    }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::sandbox
