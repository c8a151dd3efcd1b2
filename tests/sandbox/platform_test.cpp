#include "apps/sandbox/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "internal/json/json_reader.h"
#include "tests/sandbox/sandbox_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_client.h"

namespace orvanta::sandbox {
namespace {

using ::testing::HasSubstr;
using testing::RunningPlatform;
using testing::SeedWithTestPasswords;
using testsupport::HeaderList;
using testsupport::Send;
using testsupport::TestResponse;

const std::string kLoginBody = R"({"password":"test-password","username":"accounting@orvanta.test"})";

class PlatformTest : public ::testing::Test {
 protected:
  RunningPlatform running{SeedWithTestPasswords()};

  TestResponse send(std::string method, std::string target, HeaderList headers = {}, std::string body = "") {
    return Send(running.port(), std::move(method), std::move(target), std::move(headers), std::move(body));
  }
  // signIn gives the Cookie header of a fresh session of the accounting account.
  HeaderList signIn() {
    TestResponse r = send("POST", "/api/auth", {{"Content-Type", "application/json"}}, kLoginBody);
    EXPECT_EQ(r.status, 200) << r.body;
    std::string line(r.headers.Value("Set-Cookie"));
    return {{"Cookie", line.substr(0, line.find(';'))}};
  }
};

Value parseJSON(const std::string& body) {
  auto v = json::Parse(body);
  EXPECT_TRUE(v) << body;
  return v ? *v : Value();
}

// A sign-in sets one random PHPSESSID cookie with the lower-case path spelling and answers JSON.
TEST_F(PlatformTest, SignInSetsSessionCookie) {
  TestResponse r = send("POST", "/api/auth", {}, kLoginBody);
  ASSERT_EQ(r.status, 200) << r.error;
  auto lines = r.headers.Values("Set-Cookie");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(std::string(lines[0]), std::regex("PHPSESSID=[0-9a-f]{64}; path=/; HttpOnly; SameSite=Lax")))
      << lines[0];
  EXPECT_EQ(r.headers.Value("Content-Type"), "application/json");
  Value body = parseJSON(r.body);
  EXPECT_EQ(TextAt(*body.Lookup("data")->Lookup("user"), "email"), "accounting@orvanta.test");

  TestResponse again = send("POST", "/api/auth", {}, kLoginBody);
  EXPECT_NE(again.headers.Value("Set-Cookie"), lines[0]);
}

struct RefusedSignIn {
  std::string name;
  std::string body;
  int status;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RefusedSignIn& c, std::ostream* os) { *os << c.name; }
};

class PlatformSignInRefusedTest : public PlatformTest, public ::testing::WithParamInterface<RefusedSignIn> {};

// A refused sign-in sets no cookie and explains itself in a JSON error body.
TEST_P(PlatformSignInRefusedTest, NoCookieAndJSONError) {
  TestResponse r = send("POST", "/api/auth", {}, GetParam().body);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_FALSE(r.headers.Has("Set-Cookie"));
  Value body = parseJSON(r.body);
  ASSERT_NE(body.Lookup("error"), nullptr) << r.body;
}

INSTANTIATE_TEST_SUITE_P(Table, PlatformSignInRefusedTest,
                         ::testing::ValuesIn(std::vector<RefusedSignIn>{
                             {"WrongPassword", R"({"password":"test-passwordx","username":"accounting@orvanta.test"})",
                              401},
                             {"UnknownUser", R"({"password":"test-password","username":"nobody@orvanta.test"})", 401},
                             {"EmptyPassword", R"({"password":"","username":"accounting@orvanta.test"})", 401},
                             {"NotJSON", "username=accounting@orvanta.test&password=test-password", 400},
                             {"PasswordNotText", R"({"password":1,"username":"accounting@orvanta.test"})", 400},
                         }),
                         [](const auto& info) { return info.param.name; });

// Without a live session every business endpoint answers 401; signing out ends the session.
TEST_F(PlatformTest, SessionsGuardEndpointsAndEndOnSignOut) {
  const std::vector<std::pair<std::string, std::string>> guarded = {
      {"GET", "/api/invoice/5001"},        {"GET", "/api/invoice?invoiceNumber=INV-1001"},
      {"PUT", "/api/invoice/5001"},        {"GET", "/api/job?status=open"},
      {"GET", "/api/job/10001/paperwork"}, {"DELETE", "/api/attachment/70001"},
      {"GET", "/api/deficiency/10001"},    {"GET", "/api/auth/validate"}};
  const HeaderList forged = {{"Cookie", "PHPSESSID=" + std::string(64, 'a')}};
  for (const auto& [method, target] : guarded) {
    EXPECT_EQ(send(method, target).status, 401) << method << " " << target;
    EXPECT_EQ(send(method, target, forged).status, 401) << method << " " << target;
  }
  HeaderList cookie = signIn();
  EXPECT_EQ(send("GET", "/api/auth/validate", cookie).status, 200);
  EXPECT_EQ(send("DELETE", "/api/auth", cookie).status, 204);
  EXPECT_EQ(send("GET", "/api/auth/validate", cookie).status, 401);
  EXPECT_EQ(send("GET", "/api/invoice/5001", cookie).status, 401);
  EXPECT_EQ(send("DELETE", "/api/auth", cookie).status, 401);
}

// Unknown paths and methods are refused before the session is looked at.
TEST_F(PlatformTest, UnknownRoutesAndMethods) {
  EXPECT_EQ(send("GET", "/api/customers").status, 404);
  EXPECT_EQ(send("GET", "/other").status, 404);
  EXPECT_EQ(send("POST", "/api/job").status, 405);
  EXPECT_EQ(send("GET", "/api/auth").status, 405);
  EXPECT_EQ(send("DELETE", "/api/invoice/5001").status, 405);
}

// Ids in paths are percent-decoded as one segment: an encoded slash stays inside the id.
TEST_F(PlatformTest, PathIDsAreDecodedPerSegment) {
  HeaderList cookie = signIn();
  TestResponse r = send("GET", "/api/invoice/%35%30%30%31", cookie);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(*parseJSON(r.body).Lookup("data")->Lookup("id")->AsNumber(), 5001);
  EXPECT_EQ(send("GET", "/api/invoice/5001%2F1", cookie).status, 404);
  EXPECT_EQ(send("GET", "/api/invoice/12%3F3", cookie).status, 404);
  EXPECT_EQ(send("GET", "/api/job/10001%2Fx/paperwork", cookie).status, 404);
}

// A status change refuses bodies without a known status word, with a text body; nothing changes.
TEST_F(PlatformTest, StatusChangeValidatesTheWord) {
  HeaderList cookie = signIn();
  for (std::string body :
       {R"({"status":"sent"})", R"({"status":"Void"})", R"({"state":"void"})", "void", R"({"status":7})"}) {
    TestResponse r = send("PUT", "/api/invoice/5001", cookie, body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_THAT(r.headers.Value("Content-Type"), HasSubstr("text/plain"));
    EXPECT_FALSE(r.body.empty());
  }
  Value invoice = parseJSON(send("GET", "/api/invoice/5001", cookie).body);
  EXPECT_EQ(TextAt(*invoice.Lookup("data"), "status"), "draft");
  EXPECT_EQ(send("PUT", "/api/invoice/99999", cookie, R"({"status":"void"})").status, 404);
}

// Concurrent status changes of many invoices all land, each one readable afterwards.
TEST_F(PlatformTest, ConcurrentStatusChanges) {
  HeaderList cookie = signIn();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        int id = 5001 + t * 5 + i;
        std::string status(kInvoiceStatuses[(t + i) % std::size(kInvoiceStatuses)]);
        Send(running.port(), "PUT", "/api/invoice/" + std::to_string(id), cookie, R"({"status":")" + status + R"("})");
        Send(running.port(), "GET", "/api/job?status=all", cookie);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 5; ++i) {
      int id = 5001 + t * 5 + i;
      Value invoice = parseJSON(send("GET", "/api/invoice/" + std::to_string(id), cookie).body);
      EXPECT_EQ(TextAt(*invoice.Lookup("data"), "status"), kInvoiceStatuses[(t + i) % std::size(kInvoiceStatuses)])
          << id;
    }
  }
}

// Deleting an attachment removes it from the job's paperwork once; a second delete is 404.
TEST_F(PlatformTest, AttachmentDeletion) {
  HeaderList cookie = signIn();
  Value before = parseJSON(send("GET", "/api/job/10001/paperwork", cookie).body);
  const Value::List* list = before.Lookup("data")->AsList();
  ASSERT_NE(list, nullptr);
  std::int64_t jobID = 10001;
  if (list->empty()) {
    // Find a job that has paperwork in the seed.
    Dataset seed = SeedWithTestPasswords();
    jobID = *IntegerAt(seed.attachments.front(), "jobId");
    before = parseJSON(send("GET", "/api/job/" + std::to_string(jobID) + "/paperwork", cookie).body);
    list = before.Lookup("data")->AsList();
  }
  ASSERT_FALSE(list->empty());
  auto attachmentID = static_cast<std::int64_t>(*list->front().Lookup("id")->AsNumber());
  std::string target = "/api/attachment/" + std::to_string(attachmentID);
  EXPECT_EQ(send("DELETE", target, cookie).status, 204);
  EXPECT_EQ(send("DELETE", target, cookie).status, 404);
  Value after = parseJSON(send("GET", "/api/job/" + std::to_string(jobID) + "/paperwork", cookie).body);
  EXPECT_EQ(after.Lookup("data")->AsList()->size(), list->size() - 1);
  EXPECT_EQ(send("GET", "/api/job/1/paperwork", cookie).status, 404);
  EXPECT_EQ(send("GET", "/api/deficiency/1", cookie).status, 404);
}

// Every request is logged with method, target, status and duration.
TEST_F(PlatformTest, LogsEachRequest) {
  testsupport::LogCapture log;
  send("GET", "/api/job?status=open");
  EXPECT_TRUE(std::regex_search(log.Text(), std::regex(R"(GET /api/job\?status=open 401 [0-9.]+ms\n)"))) << log.Text();
}

// A very large synthetic job list is answered whole and decodes as JSON.
TEST(PlatformLargeTest, TenThousandJobs) {
  Dataset data = SeedWithTestPasswords();
  const std::size_t seedJobs = data.jobs.size();
  ASSERT_TRUE(AddSyntheticJobs(data, 10000));
  RunningPlatform running(std::move(data));
  TestResponse login = Send(running.port(), "POST", "/api/auth", {}, kLoginBody);
  std::string line(login.headers.Value("Set-Cookie"));
  TestResponse r = Send(running.port(), "GET", "/api/job?status=all", {{"Cookie", line.substr(0, line.find(';'))}});
  ASSERT_EQ(r.status, 200) << r.error;
  Value body = parseJSON(r.body);
  EXPECT_EQ(body.Lookup("data")->Lookup("jobs")->AsList()->size(), seedJobs + 10000);
}

struct FaultCase {
  std::string name;
  FaultOptions faults;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class PlatformFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Each fault flag at rate one shows on every request, sign-in included.
TEST_P(PlatformFaultTest, FaultShowsOnEveryRequest) {
  testsupport::LogCapture quiet;  // resets make the server log a stack trace each
  RunningPlatform running(SeedWithTestPasswords(), GetParam().faults);
  RunningPlatform healthy(SeedWithTestPasswords());
  for (int i = 0; i < 3; ++i) {
    TestResponse r = Send(running.port(), "POST", "/api/auth", {}, kLoginBody);
    TestResponse normal = Send(healthy.port(), "POST", "/api/auth", {}, kLoginBody);
    const FaultOptions& f = GetParam().faults;
    if (f.errorRate == 1) {
      EXPECT_EQ(r.status, 500);
      EXPECT_THAT(r.headers.Value("Content-Type"), HasSubstr("text/plain"));
      EXPECT_THAT(r.body, HasSubstr("internal server error"));
    } else if (f.resetRate == 1) {
      EXPECT_EQ(r.status, 0);
      EXPECT_FALSE(r.error.empty());
    } else if (f.truncateRate == 1) {
      // The answer stops part way through the real one, and the connection closes.
      EXPECT_EQ(r.status, 200);
      EXPECT_LT(r.body.size(), normal.body.size());
      EXPECT_TRUE(normal.body.starts_with(r.body)) << r.body;
      EXPECT_FALSE(json::Parse(r.body));
      EXPECT_EQ(r.headers.Value("Connection"), "close");
    } else if (f.malformedRate == 1) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.headers.Value("Content-Type"), "application/json");
      EXPECT_FALSE(json::Parse(r.body));
    } else {
      // Latency alone changes nothing but the time taken.
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, normal.body);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PlatformFaultTest,
                         ::testing::ValuesIn(std::vector<FaultCase>{
                             {"ErrorRate", {.errorRate = 1}},
                             {"ResetRate", {.resetRate = 1}},
                             {"TruncateRate", {.truncateRate = 1}},
                             {"MalformedRate", {.malformedRate = 1}},
                             {"LatencyOnly", {.maxLatency = std::chrono::milliseconds(20)}},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::sandbox
