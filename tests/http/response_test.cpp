#include "internal/http/response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/http/buffered_response.h"

namespace orvanta::http {
namespace {

Request requestFor(std::string method) {
  Request r;
  r.method = std::move(method);
  r.path = "/";
  return r;
}

// A GET redirect carries an HTML note naming the escaped target, followed by a blank line.
TEST(RedirectTest, GetHasNote) {
  BufferedResponse w;
  Redirect(w, requestFor("GET"), "/login?next=/a&b=\"c\"", 303);
  EXPECT_EQ(w.Status(), 303);
  EXPECT_EQ(w.Header().Value("Location"), "/login?next=/a&b=\"c\"");
  EXPECT_EQ(w.Header().Value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.Body(), "<a href=\"/login?next=/a&amp;b=&#34;c&#34;\">See Other</a>.\n\n");
}

// HEAD gets the type but no note; other methods get neither; a type already set stays and suppresses the note.
TEST(RedirectTest, OtherMethods) {
  BufferedResponse head;
  Redirect(head, requestFor("HEAD"), "/login", 303);
  EXPECT_EQ(head.Header().Value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(head.Body(), "");

  BufferedResponse put;
  Redirect(put, requestFor("PUT"), "/login", 303);
  EXPECT_FALSE(put.Header().Has("Content-Type"));
  EXPECT_EQ(put.Body(), "");
  EXPECT_EQ(put.Header().Value("Location"), "/login");

  BufferedResponse typed;
  typed.Header().Set("Content-Type", "text/plain");
  Redirect(typed, requestFor("GET"), "/", 302);
  EXPECT_EQ(typed.Header().Value("Content-Type"), "text/plain");
  EXPECT_EQ(typed.Body(), "");
}

// Bytes outside ASCII in the target are percent-encoded in the Location field.
TEST(RedirectTest, NonAsciiEscaped) {
  BufferedResponse w;
  Redirect(w, requestFor("POST"), "/caf\xc3\xa9", 301);
  EXPECT_EQ(w.Header().Value("Location"), "/caf%C3%A9");
}

// NotFound is the plain error answer with the fixed text.
TEST(ErrorTest, NotFound) {
  BufferedResponse w;
  w.Header().Set("Content-Length", "3");
  NotFound(w);
  EXPECT_EQ(w.Status(), 404);
  EXPECT_EQ(w.Body(), "404 page not found\n");
  HeaderMap sent = w.FinalHeader("GET");
  EXPECT_EQ(sent.Value("Content-Length"), "19");
  EXPECT_EQ(sent.Value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(sent.Value("X-Content-Type-Options"), "nosniff");
}

// An interim status does not fix the answer's status; a code outside 100..999 is refused.
TEST(BufferedResponseTest, StatusRules) {
  BufferedResponse w;
  w.WriteHeader(100);
  w.WriteHeader(204);
  w.Write("dropped");
  EXPECT_EQ(w.Status(), 204);
  EXPECT_EQ(w.Body(), "");
  EXPECT_FALSE(w.FinalHeader("GET").Has("Content-Length"));
  BufferedResponse bad;
  EXPECT_THROW(bad.WriteHeader(42), std::invalid_argument);
}

// Writes follow one another in the body, the whole answer is the head and then the body,
// and HEAD gets the head alone.
TEST(BufferedResponseTest, BodyKeepsWriteOrder) {
  BufferedResponse w;
  w.Write("body{}");
  w.Write(" and more");
  w.Write("!");
  EXPECT_EQ(w.Body(), "body{} and more!");
  std::string head = w.SerializeHead("GET", 11, true);
  EXPECT_NE(head.find("Content-Length: 16\r\n"), std::string::npos) << head;
  EXPECT_EQ(w.Serialize("GET", 11, true), head + "body{} and more!");
  EXPECT_EQ(w.WireBody("HEAD"), "");
}

// Standard reason phrases, and none for an unknown code.
TEST(StatusTextTest, Phrases) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(303), "See Other");
  EXPECT_EQ(StatusText(405), "Method Not Allowed");
  EXPECT_EQ(StatusText(431), "Request Header Fields Too Large");
  EXPECT_EQ(StatusText(299), "");
}

}  // namespace
}  // namespace orvanta::http
