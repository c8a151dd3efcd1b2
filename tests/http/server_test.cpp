#include "internal/http/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include "internal/http/response.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace orvanta::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::LogCapture;
using testsupport::RawExchange;
using testsupport::Send;
using testsupport::TestConnection;
using testsupport::TestServer;

std::size_t countOf(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The plain error answer carries its status, text type, nosniff and the message with a line feed.
TEST(ServerAnswerTest, PlainErrorAnswer) {
  TestServer server([](ResponseWriter& w, const Request&) {
    w.Header().Set("Content-Length", "999");
    Error(w, "no such invoice", 404);
  });
  auto r = Send(server.port(), "GET", "/x");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.reason, "Not Found");
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers.Value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r.headers.Value("Content-Length"), "16");
  EXPECT_EQ(r.body, "no such invoice\n");
  EXPECT_TRUE(r.headers.Has("Date"));
}

// A second WriteHeader is ignored with one warning line; the first status stands.
TEST(ServerAnswerTest, SuperfluousWriteHeaderKeepsFirstStatus) {
  TestServer server([](ResponseWriter& w, const Request&) {
    w.WriteHeader(201);
    w.WriteHeader(500);
    w.Write("made");
  });
  LogCapture log;
  auto r = Send(server.port(), "POST", "/x");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "made");
  EXPECT_EQ(countOf(log.Text(), "http: superfluous response.WriteHeader call"), 1u) << log.Text();
}

// An error answer after body bytes only appends its message; status and header fields stay as first sent.
TEST(ServerAnswerTest, ErrorAfterWriteAppendsMessage) {
  TestServer server([](ResponseWriter& w, const Request&) {
    w.Write("<div>partial</div>");
    Error(w, "failed later", 500);
  });
  LogCapture log;
  auto r = Send(server.port(), "GET", "/x");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<div>partial</div>failed later\n");
  EXPECT_EQ(r.headers.Value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(r.headers.Has("X-Content-Type-Options"));
  EXPECT_THAT(log.Text(), HasSubstr("http: superfluous response.WriteHeader call"));
}

// Header changes after the status went out have no effect on the answer.
TEST(ServerAnswerTest, HeaderChangesAfterStatusAreIgnored) {
  TestServer server([](ResponseWriter& w, const Request&) {
    w.Header().Set("X-Early", "yes");
    w.WriteHeader(202);
    w.Header().Set("X-Late", "yes");
    w.Header().Del("X-Early");
  });
  auto r = Send(server.port(), "GET", "/x");
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.headers.Value("X-Early"), "yes");
  EXPECT_FALSE(r.headers.Has("X-Late"));
}

struct SniffCase {
  std::string name;
  std::string setType;  // empty: handler sets none
  std::string body;
  std::string wantType;  // empty: no Content-Type expected
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }
};

class ServerContentTypeTest : public ::testing::TestWithParam<SniffCase> {};

// Without a handler-set type the server sniffs one from the body; an empty body gets none.
TEST_P(ServerContentTypeTest, TypeOfAnswer) {
  const SniffCase& c = GetParam();
  TestServer server([&](ResponseWriter& w, const Request&) {
    if (!c.setType.empty()) w.Header().Set("Content-Type", c.setType);
    if (!c.body.empty()) w.Write(c.body);
  });
  auto r = Send(server.port(), "GET", "/");
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, c.body);
  if (c.wantType.empty()) {
    EXPECT_FALSE(r.headers.Has("Content-Type")) << r.headers.Value("Content-Type");
  } else {
    EXPECT_EQ(r.headers.Value("Content-Type"), c.wantType);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ServerContentTypeTest,
                         ::testing::ValuesIn(std::vector<SniffCase>{
                             {"HtmlPage", "", "<!DOCTYPE html>\n<html><body>hi</body></html>",
                              "text/html; charset=utf-8"},
                             {"HtmlFragment", "", "\n  <div id=\"results\">x</div>", "text/html; charset=utf-8"},
                             {"PlainText", "", "just words", "text/plain; charset=utf-8"},
                             {"Binary", "", std::string("\x01\x02\x03", 3), "application/octet-stream"},
                             {"Empty", "", "", ""},
                             {"HandlerTypeKept", "application/json", "{\"a\":1}", "application/json"},
                         }),
                         [](const auto& info) { return info.param.name; });

// A handler that writes nothing answers 200 with an empty body.
TEST(ServerAnswerTest, SilentHandlerAnswers200) {
  TestServer server([](ResponseWriter&, const Request&) {});
  auto r = Send(server.port(), "GET", "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers.Value("Content-Length"), "0");
}

// Header names go out in canonical capitalisation, whatever case the handler used.
TEST(ServerAnswerTest, HeaderNamesAreCanonicalOnTheWire) {
  TestServer server([](ResponseWriter& w, const Request&) {
    w.Header().Set("hx-redirect", "/");
    w.Header().Add("x-custom-thing", "a");
  });
  std::string raw = RawExchange(server.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(raw, HasSubstr("\r\nHx-Redirect: /\r\n"));
  EXPECT_THAT(raw, HasSubstr("\r\nX-Custom-Thing: a\r\n"));
}

// A line break inside a header value cannot add a field of its own.
TEST(ServerAnswerTest, LineBreakInHeaderValueCannotAddField) {
  TestServer server([](ResponseWriter& w, const Request&) { w.Header().Set("X-Note", "a\r\nSet-Cookie: evil=1"); });
  std::string raw = RawExchange(server.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(raw, Not(HasSubstr("\r\nSet-Cookie:")));
}

// HEAD gets the header fields of GET, with its length, but no body.
TEST(ServerAnswerTest, HeadHasNoBody) {
  TestServer server([](ResponseWriter& w, const Request&) { w.Write("<p>hello</p>"); });
  std::string raw = RawExchange(server.port(), "HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(raw, HasSubstr("Content-Length: 12\r\n"));
  EXPECT_THAT(raw, HasSubstr("Content-Type: text/html; charset=utf-8\r\n"));
  EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
}

struct TargetCase {
  std::string name;
  std::string target;
  std::string path;
  std::string rawPath;
  std::string rawQuery;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

class ServerRequestTargetTest : public ::testing::TestWithParam<TargetCase> {};

// The request's path is decoded; the encoded form is kept only when it differs from the plain encoding.
TEST_P(ServerRequestTargetTest, PathsAndQuery) {
  const TargetCase& c = GetParam();
  std::promise<Request> seen;
  TestServer server([&](ResponseWriter&, const Request& r) { seen.set_value(r); });
  auto response = Send(server.port(), "GET", c.target);
  ASSERT_EQ(response.status, 200) << response.error;
  Request r = seen.get_future().get();
  EXPECT_EQ(r.target, c.target);
  EXPECT_EQ(r.path, c.path);
  EXPECT_EQ(r.rawPath, c.rawPath);
  EXPECT_EQ(r.rawQuery, c.rawQuery);
}

INSTANTIATE_TEST_SUITE_P(Table, ServerRequestTargetTest,
                         ::testing::ValuesIn(std::vector<TargetCase>{
                             {"Plain", "/jobs", "/jobs", "", ""},
                             {"Query", "/invoices?search=INV%201&x", "/invoices", "", "search=INV%201&x"},
                             {"EncodedSlash", "/a%2Fb?x=1", "/a/b", "/a%2Fb", "x=1"},
                             {"EncodedBlank", "/a%20b", "/a b", "", ""},
                             {"LowerCaseHex", "/caf%c3%a9", "/caf\xc3\xa9", "/caf%c3%a9", ""},
                             {"NeedlessEscape", "/%61bc", "/abc", "/%61bc", ""},
                             {"EmptyQuery", "/x?", "/x", "", ""},
                         }),
                         [](const auto& info) { return info.param.name; });

// Method, header fields (canonical names), body and the client's address reach the handler.
TEST(ServerRequestTest, FieldsReachHandler) {
  std::promise<Request> seen;
  TestServer server([&](ResponseWriter&, const Request& r) { seen.set_value(r); });
  auto response = Send(server.port(), "PUT", "/void-invoice/7",
                       {{"hx-request", "true"}, {"X-Two", "a"}, {"x-two", "b"}}, "status=void");
  ASSERT_EQ(response.status, 200) << response.error;
  Request r = seen.get_future().get();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.body, "status=void");
  EXPECT_TRUE(r.IsHtmx());
  EXPECT_EQ(r.headers.Values("X-Two"), (std::vector<std::string_view>{"a", "b"}));
  bool canonical = false;
  for (const auto& [name, value] : r.headers.Fields()) canonical |= name == "Hx-Request";
  EXPECT_TRUE(canonical);
  EXPECT_THAT(r.remoteAddr, ::testing::MatchesRegex(R"(127\.0\.0\.1:[0-9]+)"));
  EXPECT_FALSE(r.tls);
}

// A request head above the limit gets 431 and a closed connection; the server serves on.
TEST(ServerLimitTest, OversizedHeaderGets431) {
  TestServer server([](ResponseWriter& w, const Request&) { w.Write("fine"); });
  std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + 100, 'a') + "\r\n\r\n";
  std::string raw = RawExchange(server.port(), request);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << raw.substr(0, 100);
  auto r = Send(server.port(), "GET", "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "fine");
}

// A body above the limit gets 413 without reaching the handler.
TEST(ServerLimitTest, OversizedBodyGets413) {
  std::atomic<int> calls{0};
  TestServer server([&](ResponseWriter&, const Request&) { ++calls; }, ServerOptions{.bodyLimit = 10});
  auto r = Send(server.port(), "POST", "/", {}, std::string(11, 'x'));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(Send(server.port(), "POST", "/", {}, std::string(10, 'x')).status, 200);
}

struct MalformedCase {
  std::string name;
  std::string bytes;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class ServerMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// A request that cannot be read is answered with a plain 400 and the connection closes.
TEST_P(ServerMalformedTest, Answers400AndCloses) {
  std::atomic<int> calls{0};
  TestServer server([&](ResponseWriter&, const Request&) { ++calls; });
  std::string raw = RawExchange(server.port(), GetParam().bytes);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 400 Bad Request\r\n")) << raw;
  EXPECT_TRUE(raw.ends_with("\r\n\r\n400 Bad Request")) << raw;
  EXPECT_EQ(calls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ServerMalformedTest,
                         ::testing::ValuesIn(std::vector<MalformedCase>{
                             {"Garbage", "hello there\r\n\r\n"},
                             {"BadVersion", "GET / HTTP/9\r\n\r\n"},
                             {"BrokenEscape", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n"},
                             {"RelativeTarget", "GET jobs HTTP/1.1\r\nHost: x\r\n\r\n"},
                             {"BadContentLength", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n"},
                         }),
                         [](const auto& info) { return info.param.name; });

// "Expect: 100-continue" gets the interim answer before the final one.
TEST(ServerRequestTest, ExpectContinue) {
  TestServer server([](ResponseWriter& w, const Request& r) { w.Write(r.body); });
  std::string raw = RawExchange(server.port(),
                                "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n"
                                "Connection: close\r\n\r\nabcd");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << raw;
  EXPECT_TRUE(raw.ends_with("abcd"));
}

// Requests on one kept-alive connection are served one after another on the same connection.
TEST(ServerConnectionTest, KeepAliveServesSequentially) {
  std::mutex mu;
  std::vector<std::string> seen;
  TestServer server([&](ResponseWriter& w, const Request& r) {
    std::lock_guard lock(mu);
    seen.push_back(r.remoteAddr + " " + r.path);
    w.Write(r.path);
  });
  TestConnection connection(server.port());
  for (std::string path : {"/one", "/two", "/three"}) {
    auto r = connection.Send("GET", path);
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, path);
  }
  EXPECT_FALSE(connection.ClosedByServer(std::chrono::milliseconds(200)));
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 3u);
  std::string address = seen[0].substr(0, seen[0].find(' '));
  EXPECT_EQ(seen[1], address + " /two");
  EXPECT_EQ(seen[2], address + " /three");
}

// "Connection: close" from the client ends the connection after the answer.
TEST(ServerConnectionTest, ConnectionCloseHonoured) {
  TestServer server([](ResponseWriter& w, const Request&) { w.Write("x"); });
  TestConnection connection(server.port());
  auto r = connection.Send("GET", "/", {{"Connection", "close"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Value("Connection"), "close");
  EXPECT_TRUE(connection.ClosedByServer());
}

// A throwing handler is logged once with the client's address and its connection closes
// without an answer; other connections go on being served.
TEST(ServerFailureTest, ThrowingHandlerClosesOnlyItsConnection) {
  TestServer server([](ResponseWriter& w, const Request& r) {
    if (r.path == "/throw") throw std::runtime_error("invoice table exploded");
    if (r.path == "/throw-other") throw 42;
    w.Write("alive");
  });
  TestConnection bystander(server.port());
  ASSERT_EQ(bystander.Send("GET", "/").status, 200);

  LogCapture log;
  std::string raw = RawExchange(server.port(), "GET /throw HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string rawOther = RawExchange(server.port(), "GET /throw-other HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(raw, "");
  EXPECT_EQ(rawOther, "");
  auto again = bystander.Send("GET", "/");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "alive");

  const std::string& text = log.Text();
  EXPECT_EQ(countOf(text, "http: panic serving"), 2u) << text;
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http: panic serving 127\.0\.0\.1:\d+: invoice table exploded\n)")))
      << text;
  EXPECT_THAT(text, HasSubstr(": unknown failure\n"));
}

// Listening on a port that is taken fails with the network layer's reason.
TEST(ServerListenTest, PortTakenIsAnError) {
  TestServer first([](ResponseWriter&, const Request&) {});
  Server second([](ResponseWriter&, const Request&) {});
  auto result = second.Listen("127.0.0.1:" + std::to_string(first.port()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "listen tcp 127.0.0.1:" + std::to_string(first.port()) + ": bind: address already in use");
}

// An address without a port, or with a bad one, is refused before any socket is opened.
TEST(ServerListenTest, MalformedAddress) {
  Server server([](ResponseWriter&, const Request&) {});
  EXPECT_FALSE(server.Listen("8080"));
  EXPECT_FALSE(server.Listen(":http-ish"));
  EXPECT_FALSE(server.Listen(":70000"));
}

// ":0" listens on every address; the loopback address reaches it.
TEST(ServerListenTest, AllAddresses) {
  Server server([](ResponseWriter& w, const Request&) { w.Write("any"); });
  ASSERT_TRUE(server.Listen(":0"));
  std::thread serving([&] { EXPECT_TRUE(server.Serve()); });
  EXPECT_EQ(Send(server.Port(), "GET", "/").body, "any");
  server.Shutdown();
  serving.join();
}

// Shutdown ends Serve with success and closes idle kept-alive connections; servers can be
// made and dropped many times over.
TEST(ServerLifecycleTest, ShutdownClosesIdleConnections) {
  for (int i = 0; i < 20; ++i) {
    auto server = std::make_unique<TestServer>([](ResponseWriter& w, const Request&) { w.Write("x"); });
    TestConnection connection(server->port());
    ASSERT_EQ(connection.Send("GET", "/").status, 200);
    server.reset();
    EXPECT_TRUE(connection.ClosedByServer());
  }
}

// Serve after Shutdown returns at once; Serve before Listen is an error.
TEST(ServerLifecycleTest, ServeOrder) {
  Server notListening([](ResponseWriter&, const Request&) {});
  EXPECT_FALSE(notListening.Serve());
  Server stopped([](ResponseWriter&, const Request&) {});
  ASSERT_TRUE(stopped.Listen("127.0.0.1:0"));
  stopped.Shutdown();
  EXPECT_TRUE(stopped.Serve());
}

// Drain answers every request in flight with "Connection: close", on many connections
// across the loops at once, closes idle connections and refuses new ones; Serve returns
// once the last answer is out and Progress counts the requests finished.
TEST(ServerLifecycleTest, DrainFinishesRequestsInFlight) {
  constexpr int kInFlight = 8;
  std::mutex mu;
  std::condition_variable changed;
  int entered = 0;       // guarded by mu
  bool release = false;  // guarded by mu
  Server server([&](ResponseWriter& w, const Request& r) {
    if (r.target == "/slow") {
      std::unique_lock lock(mu);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    w.Write(std::string(100000, 'x'));
  });
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  const std::uint16_t port = server.Port();
  std::thread serving([&] { EXPECT_TRUE(server.Serve()); });

  std::vector<std::unique_ptr<TestConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<TestConnection>(port));
    ASSERT_EQ(idle.back()->Send("GET", "/").status, 200);
  }
  std::vector<std::unique_ptr<TestConnection>> busy;
  std::vector<std::future<testsupport::TestResponse>> answers;
  for (int i = 0; i < kInFlight; ++i) {
    busy.push_back(std::make_unique<TestConnection>(port));
    answers.push_back(std::async(std::launch::async, [c = busy.back().get()] { return c->Send("GET", "/slow"); }));
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered == kInFlight; }));
  }

  server.Drain();
  for (auto& connection : idle) EXPECT_TRUE(connection->ClosedByServer());
  EXPECT_EQ(Send(port, "GET", "/", {}, "", std::chrono::milliseconds(2000)).status, 0);
  {
    std::lock_guard lock(mu);
    release = true;
    changed.notify_all();
  }
  for (auto& answer : answers) {
    testsupport::TestResponse r = answer.get();
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body.size(), 100000u);
    EXPECT_EQ(r.headers.Value("Connection"), "close");
  }
  for (auto& connection : busy) EXPECT_TRUE(connection->ClosedByServer());
  serving.join();
  EXPECT_EQ(server.Progress().finished, static_cast<std::size_t>(kInFlight));
  EXPECT_EQ(server.Progress().open, 0u);
}

// A connection opened just before Drain still gets its request answered, and one that
// sends nothing is closed after a moment; with no connection left, Serve returns.
TEST(ServerLifecycleTest, DrainServesNewConnections) {
  Server server([](ResponseWriter& w, const Request&) { w.Write("late"); });
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  std::thread serving([&] { EXPECT_TRUE(server.Serve()); });
  TestConnection silent(server.Port());
  TestConnection late(server.Port());
  ASSERT_EQ(silent.Send("GET", "/").status, 200);
  TestConnection fresh(server.Port());
  TestConnection mute(server.Port());
  ASSERT_EQ(late.Send("GET", "/").status, 200);
  // fresh and mute are accepted but have sent nothing yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Drain();
  testsupport::TestResponse r = fresh.Send("GET", "/");
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.headers.Value("Connection"), "close");
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(mute.ClosedByServer());
  serving.join();
  EXPECT_EQ(server.Progress().finished, 1u);
}

}  // namespace
}  // namespace orvanta::http
