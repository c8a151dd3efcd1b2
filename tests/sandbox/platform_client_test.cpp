#include "apps/sandbox/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "internal/api/api.h"
#include "internal/api/platform_client.h"
#include "internal/json/json_writer.h"
#include "internal/record/field_types.h"
#include "tests/sandbox/sandbox_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_server.h"

// These tests drive the sandbox with the console's own platform client, end to end over
// loopback, so the sandbox is known to answer what the console relies on.

namespace orvanta::sandbox {
namespace {

using ::testing::HasSubstr;
using testing::kTestPassword;
using testing::RunningPlatform;
using testing::SeedWithTestPasswords;
using ::testing::StartsWith;

constexpr std::int64_t kDay = 86400;

class ClientFlowTest : public ::testing::Test {
 protected:
  // signedIn gives a session signed in as email.
  std::shared_ptr<api::Session> signedIn(std::string_view email) {
    auto session = api::NewSession(client_);
    auto ok = session->Login(email, kTestPassword);
    EXPECT_TRUE(ok) << ok.error().message;
    return session;
  }

  std::vector<api::Job> search(api::Session& session, http::Values filters) {
    testsupport::LogCapture quiet;  // the client logs every raw answer
    auto jobs = session.SearchJobs(filters);
    EXPECT_TRUE(jobs) << jobs.error().message;
    return jobs ? *jobs : std::vector<api::Job>{};
  }

  Dataset seed_ = SeedWithTestPasswords();
  RunningPlatform running_{SeedWithTestPasswords()};
  std::shared_ptr<const api::PlatformClient> client_ = api::NewPlatformClient(running_.apiURL());
};

// Sign-in refuses a wrong password, keeps the cookie in its canonical form, validates, and
// signing out makes the platform refuse the session.
TEST_F(ClientFlowTest, SignInValidateSignOut) {
  auto refused = api::NewSession(client_);
  auto wrong = refused->Login("office@orvanta.test", "not-the-password");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message, StartsWith("failed to authenticate: 401 Unauthorized, response: {"));
  EXPECT_EQ(refused->Cookie(), "");

  auto session = signedIn("office@orvanta.test");
  EXPECT_TRUE(std::regex_match(session->Cookie(), std::regex("PHPSESSID=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Lax")))
      << session->Cookie();
  EXPECT_TRUE(session->ValidateSession());

  // A session rebuilt from the bare id, as the console's gate does, is valid too.
  auto rebuilt = api::NewSession(client_);
  rebuilt->SetCookie(session->Cookie().substr(0, session->Cookie().find(';')));
  EXPECT_TRUE(rebuilt->ValidateSession());

  ASSERT_TRUE(session->Logout());
  EXPECT_EQ(session->Cookie(), "");
  auto gone = rebuilt->ValidateSession();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "session validation failed");
  auto twice = rebuilt->Logout();
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error().message, StartsWith("failed to end session: 401 Unauthorized"));
}

// An invoice is found by number (any case) and by id, with the keys the pages read.
TEST_F(ClientFlowTest, InvoiceLookups) {
  auto session = signedIn("accounting@orvanta.test");
  auto byNumber = session->GetInvoice("inv-1001");
  ASSERT_TRUE(byNumber) << byNumber.error().message;
  ASSERT_TRUE(byNumber->has_value());
  const Value& invoice = **byNumber;
  ASSERT_NE(invoice.Lookup("id")->AsNumber(), nullptr);
  EXPECT_EQ(*invoice.Lookup("id")->AsNumber(), 5001);
  EXPECT_EQ(TextAt(invoice, "invoiceNumber"), "INV-1001");
  EXPECT_EQ(TextAt(invoice, "status"), "draft");
  EXPECT_NE(invoice.Lookup("totalPrice")->AsNumber(), nullptr);
  for (const char* key : {"customer", "job", "location"}) {
    EXPECT_FALSE(TextAt(*invoice.Lookup(key), "name").empty()) << key;
  }
  const Value::List* items = invoice.Lookup("items")->AsList();
  ASSERT_TRUE(items && !items->empty());
  EXPECT_FALSE(TextAt(items->front(), "description").empty());
  EXPECT_NE(items->front().Lookup("totalPrice")->AsNumber(), nullptr);

  auto byID = session->GetInvoice("5001");
  ASSERT_TRUE(byID && byID->has_value());
  EXPECT_EQ(json::Write(**byID), json::Write(invoice));

  auto noNumber = session->GetInvoice("INV-9999");
  ASSERT_TRUE(noNumber);
  EXPECT_FALSE(noNumber->has_value());
  auto noID = session->GetInvoice("99999");
  ASSERT_FALSE(noID);
  EXPECT_EQ(noID.error().message, "failed to get invoice info: 404 Not Found");
}

// An invoice that the user may not see is refused both ways, while other users see it.
TEST_F(ClientFlowTest, ForbiddenInvoice) {
  auto viewer = signedIn("viewer@orvanta.test");
  for (const char* identifier : {"INV-1003", "5003"}) {
    auto refused = viewer->GetInvoice(identifier);
    ASSERT_FALSE(refused) << identifier;
    EXPECT_THAT(refused.error().message, HasSubstr("access forbidden"));
  }
  auto allowed = viewer->GetInvoice("INV-1001");
  EXPECT_TRUE(allowed && allowed->has_value());
  auto accounting = signedIn("accounting@orvanta.test");
  auto seen = accounting->GetInvoice("INV-1003");
  EXPECT_TRUE(seen && seen->has_value());
}

// A status change is answered 200 and shows in every later lookup.
TEST_F(ClientFlowTest, StatusChangeReadsBack) {
  auto session = signedIn("office@orvanta.test");
  auto changed = session->DoRequest("PUT", "/invoice/5002", R"({"status":"void"})");
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->status, 200);
  auto byID = session->GetInvoice("5002");
  ASSERT_TRUE(byID && byID->has_value());
  EXPECT_EQ(TextAt(**byID, "status"), "void");
  auto other = signedIn("accounting@orvanta.test");
  auto byNumber = other->GetInvoice("INV-1002");
  ASSERT_TRUE(byNumber && byNumber->has_value());
  EXPECT_EQ(TextAt(**byNumber, "status"), "void");

  auto refused = session->DoRequest("PUT", "/invoice/5002", R"({"status":"sent"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool hasTag(const api::Job& job, std::string_view tag) {
  return std::ranges::any_of(job.Tags, [&](const api::Tag& t) { return lower(t.Name.str()) == tag; });
}

// Every seed job decodes into the client's strict records; each filter narrows the list
// to jobs that satisfy it, and open and closed split the whole list between them.
TEST_F(ClientFlowTest, JobSearchFilters) {
  auto session = signedIn("office@orvanta.test");
  auto all = search(*session, {});
  ASSERT_EQ(all.size(), seed_.jobs.size());
  EXPECT_TRUE(std::ranges::is_sorted(all, {}, &api::Job::ID));

  auto open = search(*session, {{"status", {"open"}}});
  auto closed = search(*session, {{"status", {"closed"}}});
  EXPECT_EQ(open.size() + closed.size(), all.size());
  EXPECT_FALSE(open.empty());
  const std::set<std::string, std::less<>> openWords = {"open", "scheduled", "in_progress", "on_hold"};
  for (const api::Job& job : open) EXPECT_TRUE(openWords.contains(job.Status.view())) << job.Status;
  EXPECT_EQ(search(*session, {{"status", {"all"}}}).size(), all.size());
  for (const api::Job& job : search(*session, {{"status", {"on_hold"}}})) EXPECT_EQ(job.Status, "on_hold");

  auto byRef = search(*session, {{"refNumber", {"fs-40"}}});
  EXPECT_FALSE(byRef.empty());
  for (const api::Job& job : byRef) EXPECT_THAT(job.RefNumber.str(), StartsWith("FS-40"));
  const api::Job& sample = all[17];
  auto byNumber = search(*session, {{"refNumber", {std::to_string(sample.Number)}}});
  ASSERT_EQ(byNumber.size(), 1u);
  EXPECT_EQ(byNumber[0].ID, sample.ID);

  auto byName = search(*session, {{"name", {"ACME"}}});
  EXPECT_FALSE(byName.empty());
  for (const api::Job& job : byName) {
    EXPECT_TRUE(lower(job.Customer.Name.str()).contains("acme") || lower(job.Name.str()).contains("acme"));
  }

  auto byTags = search(*session, {{"tags", {"Annual,urgent"}}});
  EXPECT_FALSE(byTags.empty());
  EXPECT_LT(byTags.size(), search(*session, {{"tags", {"annual"}}}).size());
  for (const api::Job& job : byTags) EXPECT_TRUE(hasTag(job, "annual") && hasTag(job, "urgent"));

  // Jobs of one calendar day, found by giving that day as both ends.
  ASSERT_TRUE(sample.ScheduledDate.has_value());
  const std::int64_t day = *sample.ScheduledDate / kDay * kDay;
  const std::string dayText = std::to_string(day);
  auto onDay = search(*session, {{"dueByBegin", {dayText}}, {"dueByEnd", {dayText}}});
  EXPECT_TRUE(std::ranges::any_of(onDay, [&](const api::Job& j) { return j.ID == sample.ID; }));
  for (const api::Job& job : onDay) {
    ASSERT_TRUE(job.ScheduledDate.has_value());
    EXPECT_GE(*job.ScheduledDate, day);
    EXPECT_LT(*job.ScheduledDate, day + kDay);
  }
  auto dated = search(*session, {{"dueByBegin", {"0"}}});
  EXPECT_LT(dated.size(), all.size());  // the seed has unscheduled jobs

  auto combined = search(
      *session, {{"name", {"a"}}, {"status", {"open"}}, {"tags", {"annual"}}, {"dueByEnd", {std::to_string(day)}}});
  for (const api::Job& job : combined) {
    EXPECT_TRUE(openWords.contains(job.Status.view()));
    EXPECT_TRUE(hasTag(job, "annual"));
    EXPECT_LT(*job.ScheduledDate, day + kDay);
  }
  EXPECT_TRUE(search(*session, {{"refNumber", {"no-such-job"}}}).empty());
}

// Paperwork lists, deletes once, and deficiencies come as a list for every known job.
TEST_F(ClientFlowTest, PaperworkAndDeficiencies) {
  auto session = signedIn("office@orvanta.test");
  ASSERT_FALSE(seed_.attachments.empty());
  const std::string jobID = std::to_string(*IntegerAt(seed_.attachments.front(), "jobId"));
  const std::string attachmentID = std::to_string(*IntegerAt(seed_.attachments.front(), "id"));

  auto paperwork = session->GetAttachmentsForJob(jobID);
  ASSERT_TRUE(paperwork) << paperwork.error().message;
  const Value::List* before = paperwork->Lookup("data")->AsList();
  ASSERT_TRUE(before && !before->empty());

  EXPECT_TRUE(session->DeleteAttachment(attachmentID));
  auto again = session->DeleteAttachment(attachmentID);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message, StartsWith("failed to delete attachment: 404 Not Found, response: {"));
  auto after = session->GetAttachmentsForJob(jobID);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Lookup("data")->AsList()->size(), before->size() - 1);

  ASSERT_FALSE(seed_.deficiencies.empty());
  const std::string defJob = std::to_string(*IntegerAt(seed_.deficiencies.front(), "jobId"));
  auto deficiencies = session->GetDeficiencyInfoForJob(defJob);
  ASSERT_TRUE(deficiencies) << deficiencies.error().message;
  ASSERT_FALSE(deficiencies->empty());
  EXPECT_FALSE(TextAt(deficiencies->front(), "description").empty());

  auto unknown = session->GetDeficiencyInfoForJob("12/3");
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().message, StartsWith("failed to get deficiency info: 404 Not Found"));
}

// parsedDataText gives the text of the one "Parsed Data" line in log, without its time stamp.
std::string parsedDataText(const std::string& log) {
  const std::string label = " Parsed Data: ";
  std::size_t start = log.find(label);
  if (start == std::string::npos) return "";
  start += label.size();
  return log.substr(start, log.find('\n', start) - start);
}

// A search answered with ten thousand more jobs (about 20 MB) decodes exactly as a copy of
// the same answer does, and again on a second search, which reads its answer with the
// parser and the field order kept from the first; the raw answer is logged whole.
TEST(ClientLargeTest, TenThousandJobsTwice) {
  Dataset data = SeedWithTestPasswords();
  const std::size_t total = data.jobs.size() + 10000;
  ASSERT_TRUE(AddSyntheticJobs(data, 10000));
  RunningPlatform running(std::move(data));
  auto session = api::NewSession(api::NewPlatformClient(running.apiURL()));
  ASSERT_TRUE(session->Login("office@orvanta.test", kTestPassword));

  auto raw = session->DoRequest("GET", "/job?status=all", std::nullopt);
  ASSERT_TRUE(raw) << raw.error().message;
  auto copied = record::DecodeJSON<api::JobsResponse>(std::string_view(raw->body));
  ASSERT_TRUE(copied) << copied.error().message;
  ASSERT_EQ(copied->Data.Jobs.size(), total);
  const std::string want = api::DescribeJobsData(copied->Data);

  for (int round = 0; round < 2; ++round) {
    testsupport::LogCapture log;
    auto jobs = session->SearchJobs({{"status", {"all"}}});
    ASSERT_TRUE(jobs) << jobs.error().message;
    ASSERT_EQ(jobs->size(), total);
    EXPECT_EQ(jobs->back().ID, copied->Data.Jobs.back().ID);
    EXPECT_EQ(String(jobs->back().Location.Address), String(copied->Data.Jobs.back().Location.Address));
    EXPECT_NE(log.Text().find(" Raw API Response: " + raw->body + "\n"), std::string::npos) << "round " << round;
    EXPECT_TRUE(parsedDataText(log.Text()) == want) << "round " << round;
  }
}

// Parallel searches whose answers together far exceed the decoding budget (each alone
// exceeds it) all wait their turn before they ask, so the platform is asked for one answer
// at a time; all are served in full, each with both of its log lines, and nothing stays
// held afterwards.
TEST(ClientLargeTest, SearchesOverTheBudgetAreAllServed) {
  Dataset data = SeedWithTestPasswords();
  const std::size_t total = data.jobs.size() + 10000;
  ASSERT_TRUE(AddSyntheticJobs(data, 10000));
  Platform platform(std::move(data));
  const http::Handler platformHandler = platform.MakeHandler();
  std::mutex askedMutex;
  std::size_t asked = 0, mostAsked = 0;  // job requests in the platform now, and at most at once
  testsupport::TestServer server([&](http::ResponseWriter& w, const http::Request& r) {
    const bool jobSearch = r.path == "/api/job";
    if (jobSearch) {
      std::lock_guard lock(askedMutex);
      mostAsked = std::max(mostAsked, ++asked);
    }
    platformHandler(w, r);
    if (jobSearch) {
      std::lock_guard lock(askedMutex);
      --asked;
    }
  });
  const auto client = api::NewPlatformClient(server.url() + "/api", std::size_t{1} << 20);
  auto session = api::NewSession(client);
  ASSERT_TRUE(session->Login("office@orvanta.test", kTestPassword));

  constexpr int kSearches = 4;
  testsupport::LogCapture log;
  std::vector<std::size_t> found(kSearches, 0);
  std::vector<std::thread> searches;
  for (int i = 0; i < kSearches; ++i) {
    searches.emplace_back([&, i] {
      auto jobs = session->SearchJobs({{"status", {"all"}}});
      if (jobs) found[i] = jobs->size();
    });
  }
  for (std::thread& t : searches) t.join();
  for (int i = 0; i < kSearches; ++i) EXPECT_EQ(found[i], total) << "search " << i;
  {
    std::lock_guard lock(askedMutex);
    EXPECT_EQ(mostAsked, 1u);
  }
  EXPECT_EQ(client->DecodingBudget().Held(), 0u);
  EXPECT_EQ(client->DecodingBudget().Waiting(), 0u);
  const std::string text = log.Text();
  auto count = [&](const std::string& label) {
    std::size_t n = 0;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" Raw API Response: "), static_cast<std::size_t>(kSearches));
  EXPECT_EQ(count(" Parsed Data: "), static_cast<std::size_t>(kSearches));
}

}  // namespace
}  // namespace orvanta::sandbox
