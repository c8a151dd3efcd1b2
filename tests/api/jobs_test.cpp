#include "internal/api/jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "internal/api/api.h"
#include "tests/api/platform_fixture.h"
#include "tests/support/held_answer.h"
#include "tests/support/log_capture.h"

namespace orvanta::api {
namespace {

using testsupport::LogCapture;
using testsupport::StdoutCapture;

struct QueryCase {
  std::string name;
  http::Values filters;
  std::string target;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
};

class SearchJobsQueryTest : public PlatformTest, public testing::WithParamInterface<QueryCase> {};

// Filters become an encoded query with keys in byte order and each key's values in order.
TEST_P(SearchJobsQueryTest, EncodesFilters) {
  answer("GET", "/job", 200, R"({"data":{"jobs":[]}})");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs(GetParam().filters);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(platform_.LastRequest().target, "/api" + GetParam().target);
  EXPECT_EQ(out.Text(), url(GetParam().target) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchJobsQueryTest,
    testing::ValuesIn(std::vector<QueryCase>{
        {"BlankAndOrder", {{"status", {"open"}}, {"refNumber", {"A 1"}}}, "/job?refNumber=A+1&status=open"},
        {"RepeatedKey", {{"tags", {"x", "y"}}}, "/job?tags=x&tags=y"},
        {"NoFilters", {}, "/job?"},
        {"KeyWithoutValues", {{"company", {}}, {"status", {"open"}}}, "/job?status=open"},
        {"Escapes", {{"company", {"A&B/C"}}}, "/job?company=A%26B%2FC"},
    }),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
  std::string name;
  std::string body;
  // jobs is the number of jobs wanted, or -1 when decoding must fail.
  int jobs;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class SearchJobsDecodeTest : public PlatformTest, public testing::WithParamInterface<DecodeCase> {};

// The answer decodes strictly: the wrong kind anywhere fails the whole search, while a
// missing or null envelope is an empty list.
TEST_P(SearchJobsDecodeTest, Decodes) {
  answer("GET", "/job", 200, GetParam().body);
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({});
  if (GetParam().jobs < 0) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("error unmarshalling response: json: ", 0), 0u) << r.error().message;
  } else {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(static_cast<int>(r->size()), GetParam().jobs);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SearchJobsDecodeTest,
                         testing::ValuesIn(std::vector<DecodeCase>{
                             {"TwoJobs", R"({"data":{"jobs":[{"id":1},{"id":2}]}})", 2},
                             {"DataEmptyObject", R"({"data":{}})", 0},
                             {"JobsNull", R"({"data":{"jobs":null}})", 0},
                             {"DataMissing", R"({"other":1})", 0},
                             {"WholeNull", "null", 0},
                             {"ListBody", "[]", -1},
                             {"FractionalId", R"({"data":{"jobs":[{"id":1},{"id":12.5}]}})", -1},
                             {"TagsObject", R"({"data":{"jobs":[{"tags":{}}]}})", -1},
                             {"TextForRecord", R"({"data":{"jobs":[{"location":"x"}]}})", -1},
                             {"JobsObject", R"({"data":{"jobs":{}}})", -1},
                         }),
                         [](const auto& info) { return info.param.name; });

// Optional texts tell null from empty; keys match case-insensitively as a fallback and
// unknown keys are ignored.
TEST_F(PlatformTest, SearchJobsFieldRules) {
  answer("GET", "/job", 200,
         R"({"data":{"jobs":[{"ID":7,"customName":null,"foo":[1,2]},{"id":8,"customName":"","description":"d"}]}})");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].ID, 7);
  EXPECT_FALSE((*r)[0].CustomName);
  ASSERT_TRUE((*r)[1].CustomName);
  EXPECT_EQ(*(*r)[1].CustomName, "");
  EXPECT_EQ((*r)[1].Description, "d");
}

// The raw body is logged before anything else; a decoded answer is logged with field
// names and its addresses as lines.
TEST_F(PlatformTest, SearchJobsLogsRawAndParsed) {
  answer("GET", "/job", 200,
         R"({"data":{"jobs":[{"id":1,"name":"Boiler","location":{"name":"Plant","address":{"street":"1 Main St",)"
         R"("city":"Springfield","state":"IL","postalCode":"62701"}}}]}})");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({});
  ASSERT_TRUE(r) << r.error().message;
  const std::string& text = log.Text();
  std::size_t raw = text.find(" Raw API Response: {\"data\":{\"jobs\":[{\"id\":1,\"name\":\"Boiler\"");
  std::size_t parsed = text.find(" Parsed Data: {Jobs:[{ID:1 Name:Boiler CustomName:<nil> ");
  ASSERT_NE(raw, std::string::npos) << text;
  ASSERT_NE(parsed, std::string::npos) << text;
  EXPECT_LT(raw, parsed);
  EXPECT_NE(
      text.find("Location:{ID:0 URI: Name:Plant RefNumber: Lat:0 Lon:0 Address:1 Main St, Springfield, IL 62701}"),
      std::string::npos)
      << text;
}

// Any status but 200 names the status line and the body, after the raw body was logged.
TEST_F(PlatformTest, SearchJobsServerError) {
  answer("GET", "/job", 500, "database down");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({{"status", {"open"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to search jobs: 500 Internal Server Error, response: database down");
  EXPECT_NE(log.Text().find("Raw API Response: database down\n"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("Parsed Data"), std::string::npos);
}

// A 200 answer that fails to decode logs its raw body and no parsed data.
TEST_F(PlatformTest, SearchJobsUndecodableLogsRawOnly) {
  answer("GET", "/job", 200, R"({"data":{"jobs":[{"id":"x"}]}})");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "error unmarshalling response: json: cannot unmarshal string into field Job.id of type int64");
  EXPECT_NE(log.Text().find(R"(Raw API Response: {"data":{"jobs":[{"id":"x"}]}})"), std::string::npos);
  EXPECT_EQ(log.Text().find("Parsed Data"), std::string::npos);
}

// The job list of a search serves templates without copying.
TEST_F(PlatformTest, SearchJobsIntoTemplateValue) {
  answer("GET", "/job", 200, R"({"data":{"jobs":[{"name":"J","status":"open"}]}})");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({});
  ASSERT_TRUE(r);
  Value jobs = JobsValue(std::make_shared<const std::vector<Job>>(std::move(*r)));
  const Record* job = (*jobs.AsList())[0].AsRecord();
  EXPECT_EQ(PrintText(*job->Field("Name")), "J");
  Value location = *job->Field("Location");
  EXPECT_EQ(PrintText(*location.AsRecord()->Field("Address")), ", ,  ");
}

// A large answer logs its raw line and then its description, both complete when the
// search returns, and a failure logs the raw line alone.
TEST_F(PlatformTest, SearchJobsLargeAnswer) {
  const std::string filler(400, 'x');
  std::string jobs;
  // Names of 16 to 29 bytes, a length that once came out with bytes from past its end.
  auto nameOf = [](int i) { return "Job " + std::to_string(i) + " of the list"; };
  for (int i = 0; i < 3000; ++i) {
    jobs += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":")" + nameOf(i) +
            R"(","description":")" + filler + "\"}";
  }
  for (bool decodable : {true, false}) {
    SCOPED_TRACE(decodable ? "decodable" : "undecodable");
    std::string body = R"({"data":{"jobs":[)" + jobs + (decodable ? "" : R"(,{"id":"x"})") + "]}}";
    ASSERT_GT(body.size(), std::size_t{1} << 20);
    answer("GET", "/job", 200, body);
    StdoutCapture out;
    LogCapture log;
    auto r = session_->SearchJobs({});
    const std::string& text = log.Text();
    std::size_t raw = text.find(" Raw API Response: " + body + "\n");
    ASSERT_NE(raw, std::string::npos);
    if (!decodable) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message,
                "error unmarshalling response: json: cannot unmarshal string into field Job.id of type int64");
      EXPECT_EQ(text.find("Parsed Data"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 3000u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ((*r)[static_cast<std::size_t>(i)].Name, nameOf(i));
    EXPECT_EQ(r->back().Description, filler);
    std::size_t parsed = text.find(" Parsed Data: " + DescribeJobsData(JobsData{*r}) + "\n");
    ASSERT_NE(parsed, std::string::npos);
    EXPECT_LT(raw, parsed);
  }
}

// Searches over the budget wait for their turn before they ask the platform: with room for
// two answers, the platform holds at most two job requests at once, and every search is
// served in full.
TEST_F(PlatformTest, SearchesWaitingTheirTurnHaveNotAsked) {
  constexpr int kJobs = 500;
  std::string jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs +=
        (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"Job )" + std::to_string(i) + "\"}";
  }
  const std::string body = R"({"data":{"jobs":[)" + jobs + "]}}";
  const auto client = NewPlatformClient(platform_.baseURL(), body.size() * 5 / 2);
  auto session = NewSession(client);
  StdoutCapture out;
  LogCapture log;
  // The first answer is what later searches expect.
  answer("GET", "/job", 200, body);
  ASSERT_TRUE(session->SearchJobs({}));
  testsupport::HeldAnswer held(testsupport::CannedAnswer{200, {}, body});
  platform_.AnswerWith("GET", "/job", held.Handler());

  constexpr int kSearches = 6;
  std::vector<std::size_t> found(kSearches, 0);
  std::vector<std::thread> searches;
  for (int i = 0; i < kSearches; ++i) {
    searches.emplace_back([&, i] {
      auto r = session->SearchJobs({});
      if (r) found[i] = r->size();
    });
  }
  ASSERT_TRUE(held.WaitHeld(2, std::chrono::seconds(30)));
  // Bounded, so that a search that never queues fails the test instead of hanging it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (client->DecodingBudget().Waiting() < std::size_t{kSearches - 2} && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  EXPECT_EQ(client->DecodingBudget().Waiting(), std::size_t{kSearches - 2});
  EXPECT_EQ(held.Held(), 2u);
  held.Release();
  for (std::thread& t : searches) t.join();
  for (int i = 0; i < kSearches; ++i) EXPECT_EQ(found[i], std::size_t{kJobs}) << "search " << i;
  EXPECT_EQ(held.MostHeld(), 2u);
  EXPECT_EQ(client->DecodingBudget().Held(), 0u);
  EXPECT_EQ(client->DecodingBudget().Waiting(), 0u);
}

// A large answer that names its job list twice is decoded and logged as the later list.
TEST_F(PlatformTest, SearchJobsLargeAnswerListTwice) {
  const std::string filler(400, 'x');
  std::string jobs;
  for (int i = 0; i < 3000; ++i) {
    jobs += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"description":")" + filler + "\"}";
  }
  answer("GET", "/job", 200, R"({"data":{"jobs":[)" + jobs + R"(],"jobs":[{"id":7,"name":"Later"}]}})");
  StdoutCapture out;
  LogCapture log;
  auto r = session_->SearchJobs({});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().Name, "Later");
  EXPECT_NE(log.Text().find(" Parsed Data: {Jobs:[{ID:7 Name:Later CustomName:<nil> "), std::string::npos);
  EXPECT_EQ(log.Text().find("Parsed Data: {Jobs:[{ID:0 "), std::string::npos);
}

// Paperwork comes back as the whole answer object; a null body is an empty data map.
TEST_F(PlatformTest, GetAttachmentsForJob) {
  answer("GET", "/job/12%2F3/paperwork", 200, R"({"data":[{"id":1,"name":"a.pdf"}]})");
  answer("GET", "/job/9/paperwork", 200, "null");
  answer("GET", "/job/8/paperwork", 200, "[1]");
  answer("GET", "/job/7/paperwork", 404, "gone");
  StdoutCapture out;
  auto whole = session_->GetAttachmentsForJob("12/3");
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(Describe(*whole), "map[data:[map[id:1 name:a.pdf]]]");
  auto empty = session_->GetAttachmentsForJob("9");
  ASSERT_TRUE(empty);
  EXPECT_EQ(Describe(*empty), "map[]");
  auto list = session_->GetAttachmentsForJob("8");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message,
            "error unmarshalling response: json: cannot unmarshal array into value of type data map");
  auto missing = session_->GetAttachmentsForJob("7");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "failed to get attachments: 404 Not Found, response: gone");
  EXPECT_EQ(out.Text(), url("/job/12%2F3/paperwork") + "\n" + url("/job/9/paperwork") + "\n" + url("/job/8/paperwork") +
                            "\n" + url("/job/7/paperwork") + "\n");
}

struct DeleteCase {
  std::string name;
  int status;
  std::string error;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }
};

class DeleteAttachmentTest : public PlatformTest, public testing::WithParamInterface<DeleteCase> {};

// Deleting succeeds on 200 and 204; anything else names the status line and the body.
TEST_P(DeleteAttachmentTest, Deletes) {
  answer("DELETE", "/attachment/a%20b", GetParam().status, "not here");
  StdoutCapture out;
  auto st = session_->DeleteAttachment("a b");
  EXPECT_EQ(out.Text(), url("/attachment/a%20b") + "\n");
  EXPECT_EQ(platform_.LastRequest().method, "DELETE");
  if (GetParam().error.empty()) {
    EXPECT_TRUE(st) << st.error().message;
  } else {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DeleteAttachmentTest,
                         testing::ValuesIn(std::vector<DeleteCase>{
                             {"Ok", 200, ""},
                             {"NoContent", 204, ""},
                             {"NotFound", 404, "failed to delete attachment: 404 Not Found, response: not here"},
                         }),
                         [](const auto& info) { return info.param.name; });

struct DeficiencyCase {
  std::string name;
  int status;
  std::string body;
  // want is the list as "%v" prints it, or the error text prefixed with "error: ".
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const DeficiencyCase& c, std::ostream* os) { *os << c.name; }
};

class GetDeficiencyInfoTest : public PlatformTest, public testing::WithParamInterface<DeficiencyCase> {};

// Deficiencies are the "data" list, each element a data map; the job id is one path segment.
TEST_P(GetDeficiencyInfoTest, Reads) {
  answer("GET", "/deficiency/12%2F3", GetParam().status, GetParam().body);
  StdoutCapture out;
  auto r = session_->GetDeficiencyInfoForJob("12/3");
  EXPECT_EQ(out.Text(), url("/deficiency/12%2F3") + "\n");
  std::string got;
  if (r) {
    got = Describe(Value(Value::List(r->begin(), r->end())));
  } else {
    got = "error: " + r.error().message;
  }
  EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetDeficiencyInfoTest,
    testing::ValuesIn(std::vector<DeficiencyCase>{
        {"EmptyList", 200, R"({"data":[]})", "[]"},
        {"ObjectAndNull", 200, R"({"data":[{"id":1,"note":"leak"},null],"total":2})", "[map[id:1 note:leak] map[]]"},
        {"DataMissing", 200, "{}", "[]"},
        {"DataNull", 200, R"({"data":null})", "[]"},
        {"WholeNull", 200, "null", "[]"},
        {"DataObject", 200, R"({"data":{"id":1}})",
         "error: error unmarshalling response: json: cannot unmarshal object into field data of type list of data "
         "maps"},
        {"ElementNumber", 200, R"({"data":[1]})",
         "error: error unmarshalling response: json: cannot unmarshal number into field data of type data map"},
        {"ListBody", 200, "[]",
         "error: error unmarshalling response: json: cannot unmarshal array into value of type data map"},
        {"ServerError", 500, "oops", "error: failed to get deficiency info: 500 Internal Server Error, response: oops"},
    }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::api
