#include "internal/httpclient/client.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <thread>

#include "internal/httpclient/connection_pool.h"
#include "tests/support/fake_platform.h"
#include "tests/support/raw_responder.h"

namespace orvanta::httpclient {
namespace {

using testsupport::CannedAnswer;
using testsupport::FakePlatform;
using testsupport::RawResponder;

// freshClient gives a client with a connection pool of its own.
Client freshClient() { return Client(std::make_shared<ConnectionPool>()); }

Request makeRequest(std::string method, std::string url, std::optional<std::string> body = std::nullopt) {
  auto r = NewRequest(std::move(method), std::move(url), std::move(body));
  EXPECT_TRUE(r) << r.error().message;
  return r.value_or(Request{});
}

// An answer arrives whole: status, status line, header fields with canonical names, body.
TEST(ClientTest, ReadsAnswer) {
  FakePlatform platform;
  platform.Answer("GET", "/x",
                  CannedAnswer{401, {{"x-trace", "a"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}}, "denied"});
  auto r = freshClient().Do(makeRequest("GET", platform.baseURL() + "/x"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->statusLine, "401 Unauthorized");
  EXPECT_EQ(r->headers.Value("X-Trace"), "a");
  EXPECT_EQ(r->headers.Values("Set-Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(r->body, "denied");
  EXPECT_FALSE(r->bodyError);
}

// Header fields go out as given, an empty one included; a body without a Content-Type
// gets none, and no Expect or Accept field is added.
TEST(ClientTest, SendsHeadersAndBody) {
  FakePlatform platform;
  platform.Answer("PUT", "/invoice/1", CannedAnswer{204, {}, ""});
  Request req = makeRequest("PUT", platform.baseURL() + "/invoice/1", R"({"status":"void"})");
  req.headers.Set("Cookie", "");
  req.headers.Set("X-Empty", "");
  auto r = freshClient().Do(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 204);
  auto seen = platform.LastRequest();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.body, R"({"status":"void"})");
  ASSERT_TRUE(seen.headers.Has("Cookie"));
  EXPECT_EQ(seen.headers.Value("Cookie"), "");
  EXPECT_TRUE(seen.headers.Has("X-Empty"));
  EXPECT_FALSE(seen.headers.Has("Content-Type"));
  EXPECT_FALSE(seen.headers.Has("Expect"));
  EXPECT_FALSE(seen.headers.Has("Accept"));
}

// The path reaches the server as written: "." and ".." segments are not resolved away.
TEST(ClientTest, SendsPathAsWritten) {
  FakePlatform platform;
  for (const std::string path : {"/invoice/..", "/invoice/.", "/job/../paperwork", "/job/%2E%2E/x"}) {
    auto r = freshClient().Do(makeRequest("GET", platform.baseURL() + path));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(platform.LastRequest().target, "/api" + path);
  }
}

struct MethodCase {
  std::string method;
  std::optional<std::string> body;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.method; }
};

class ClientMethodTest : public testing::TestWithParam<MethodCase> {};

// Every method reaches the server as itself, with its body when it has one.
TEST_P(ClientMethodTest, SendsMethod) {
  FakePlatform platform;
  const auto& c = GetParam();
  platform.Answer(c.method, "/m", CannedAnswer{200, {}, "ok"});
  auto r = freshClient().Do(makeRequest(c.method, platform.baseURL() + "/m", c.body));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  auto seen = platform.LastRequest();
  EXPECT_EQ(seen.method, c.method);
  EXPECT_EQ(seen.body, c.body.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(Table, ClientMethodTest,
                         testing::ValuesIn(std::vector<MethodCase>{
                             {"GET", std::nullopt},
                             {"DELETE", std::nullopt},
                             {"POST", R"({"a":1})"},
                             {"POST", std::nullopt},
                             {"PUT", "x"},
                             {"PATCH", "y"},
                             {"DELETE", "z"},
                         }),
                         [](const auto& info) {
                           std::string name = info.param.method;
                           return name + (info.param.body ? "WithBody" : "WithoutBody");
                         });

// A failure before any answer names the method Go-style, the quoted URL and the cause.
TEST(ClientTest, ConnectionRefused) {
  auto r = freshClient().Do(makeRequest("GET", "http://127.0.0.1:1/api/x"));
  ASSERT_FALSE(r);
  const std::string prefix = "Get \"http://127.0.0.1:1/api/x\": ";
  EXPECT_EQ(r.error().message.substr(0, prefix.size()), prefix) << r.error().message;
  EXPECT_GT(r.error().message.size(), prefix.size() + 5) << r.error().message;
}

// A URL that cannot be parsed is refused before anything is sent.
TEST(NewRequestTest, RefusesMalformed) {
  for (std::string url : {"http://127.0.0.1:1/a b", "http://[::1/x", "not a url", ""}) {
    auto r = NewRequest("GET", url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().message.rfind("parse \"" + url + "\": ", 0), 0u) << r.error().message;
  }
  EXPECT_FALSE(NewRequest("G ET", "http://127.0.0.1/"));
}

// A header value that would end the field early is refused, not sent.
TEST(ClientTest, RefusesLineBreakInHeader) {
  FakePlatform platform;
  Request req = makeRequest("GET", platform.baseURL() + "/x");
  req.headers.Set("Cookie", "a=1\r\nX-Injected: 1");
  auto r = freshClient().Do(req);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("invalid header field value"), std::string::npos);
  EXPECT_TRUE(platform.Requests().empty());
}

struct RawCase {
  std::string name;
  std::string answer;
  // statusLine is empty when the answer must be an error.
  std::string statusLine;
  std::string body;
  bool bodyError;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }
};

class ClientRawAnswerTest : public testing::TestWithParam<RawCase> {};

// Answers as servers really write them, broken ones included, are read as far as they go.
TEST_P(ClientRawAnswerTest, Reads) {
  const auto& c = GetParam();
  RawResponder responder(c.answer);
  auto r = freshClient().Do(makeRequest("GET", responder.baseURL() + "/x"));
  if (c.statusLine.empty()) {
    ASSERT_FALSE(r) << r->statusLine;
    EXPECT_EQ(r.error().message.rfind("Get \"" + responder.baseURL() + "/x\": ", 0), 0u) << r.error().message;
    return;
  }
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->statusLine, c.statusLine);
  EXPECT_EQ(r->body, c.body);
  EXPECT_EQ(r->bodyError.has_value(), c.bodyError) << (r->bodyError ? r->bodyError->message : "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClientRawAnswerTest,
    testing::ValuesIn(std::vector<RawCase>{
        {"NoReasonPhrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", "200 OK", "ok", false},
        {"OwnReasonPhrase", "HTTP/1.1 401 Session Gone\r\nContent-Length: 4\r\n\r\nnope", "401 Session Gone", "nope",
         false},
        {"UnknownCodeNoReason", "HTTP/1.1 599\r\nContent-Length: 0\r\n\r\n", "599", "", false},
        {"BodyCutOff", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":", "200 OK", "{\"data\":", true},
        {"InterimAnswerFirst",
         "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nz",
         "201 Created", "z", false},
        {"MalformedStatusLine", "HTZP/1.1 two hundred\r\n\r\n", "", "", false},
        {"LargeBody", "HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\n\r\n" + std::string(3000000, 'b'), "200 OK",
         std::string(3000000, 'b'), false},
        {"HeaderBlockCutOff", "HTTP/1.1 200 OK\r\nContent-Le", "", "", false},
        {"NothingAtAll", "", "", "", false},
    }),
    [](const auto& info) { return info.param.name; });

// Only the final answer's header fields are kept, not an interim answer's.
TEST(ClientTest, InterimHeadersDropped) {
  RawResponder responder(
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-Final: 2\r\nContent-Length: 0\r\n\r\n");
  auto r = freshClient().Do(makeRequest("GET", responder.baseURL() + "/x"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->headers.Has("X-Interim"));
  EXPECT_EQ(r->headers.Value("X-Final"), "2");
}

// Sequential requests from separate clients on one pool reuse one kept-alive connection.
TEST(ClientTest, ReusesConnection) {
  FakePlatform platform;
  platform.Answer("GET", "/x", CannedAnswer{200, {}, "ok"});
  auto pool = std::make_shared<ConnectionPool>();
  for (int i = 0; i < 20; ++i) {
    Client client(pool);
    auto r = client.Do(makeRequest("GET", platform.baseURL() + "/x"));
    ASSERT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(platform.ConnectionCount(), 1u);
}

// Requests on many threads at once through one client all get their own answers.
TEST(ClientTest, ParallelRequests) {
  FakePlatform platform;
  platform.AnswerWith("GET", "/echo", [](http::ResponseWriter& w, const http::Request& r) { w.Write(r.rawQuery); });
  Client client = freshClient();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string q = std::to_string(t) + "-" + std::to_string(i);
        auto r = client.Do(makeRequest("GET", platform.baseURL() + "/echo?" + q));
        if (r && r->body == q) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 200);
}

}  // namespace
}  // namespace orvanta::httpclient
