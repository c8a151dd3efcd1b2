#include "internal/http/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::http {
namespace {

Request formRequest(std::string method, std::string contentType, std::string body, std::string query = "") {
  Request r;
  r.method = std::move(method);
  r.path = "/login";
  r.rawQuery = std::move(query);
  if (!contentType.empty()) r.headers.Set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// Body fields come before the query's, so the body's value is the first one.
TEST(FormTest, BodyBeforeQuery) {
  Request r = formRequest("POST", "application/x-www-form-urlencoded", "email=a%40b.c&password=p+w", "email=q&x=1");
  Values v = ParseForm(r);
  EXPECT_EQ(v.at("email"), (std::vector<std::string>{"a@b.c", "q"}));
  EXPECT_EQ(FormValue(r, "email"), "a@b.c");
  EXPECT_EQ(FormValue(r, "password"), "p w");
  EXPECT_EQ(FormValue(r, "x"), "1");
  EXPECT_EQ(FormValue(r, "missing"), "");
}

// Only POST, PUT and PATCH bodies are read; other methods see the query alone.
TEST(FormTest, MethodsWithBody) {
  for (std::string method : {"POST", "PUT", "PATCH"}) {
    EXPECT_EQ(FormValue(formRequest(method, "application/x-www-form-urlencoded", "a=body", "a=query"), "a"), "body")
        << method;
  }
  for (std::string method : {"GET", "DELETE", "HEAD"}) {
    EXPECT_EQ(FormValue(formRequest(method, "application/x-www-form-urlencoded", "a=body", "a=query"), "a"), "query")
        << method;
  }
}

// The media type is matched without case and parameters; other types give no body fields.
TEST(FormTest, ContentTypes) {
  EXPECT_EQ(FormValue(formRequest("POST", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=1"), "a"), "1");
  EXPECT_EQ(FormValue(formRequest("POST", "application/json", "a=1"), "a"), "");
  EXPECT_EQ(FormValue(formRequest("POST", "", "a=1"), "a"), "");
}

// Multipart bodies give their text fields; file parts are left out.
TEST(FormTest, Multipart) {
  std::string body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"email\"\r\n"
      "\r\n"
      "a@b.c\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"upload\"; filename=\"x.txt\"\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "file bytes\r\n"
      "--XyZ\r\n"
      "content-disposition: form-data; name=\"note\"\r\n"
      "\r\n"
      "two\r\nlines\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"empty\"\r\n"
      "\r\n"
      "\r\n"
      "--XyZ--\r\n";
  Request r = formRequest("POST", "multipart/form-data; boundary=\"XyZ\"", body, "email=query");
  Values v = ParseForm(r);
  EXPECT_EQ(v.at("email"), (std::vector<std::string>{"a@b.c", "query"}));
  EXPECT_EQ(v.count("upload"), 0u);
  EXPECT_EQ(FormValue(r, "note"), "two\r\nlines");
  EXPECT_EQ(v.at("empty"), (std::vector<std::string>{""}));
}

// A multipart body without its boundary or cut short gives what could be read and no more.
TEST(FormTest, BrokenMultipart) {
  EXPECT_TRUE(ParseForm(formRequest("POST", "multipart/form-data", "--x\r\n\r\nv\r\n--x--")).empty());
  Request cut = formRequest("POST", "multipart/form-data; boundary=x",
                            "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--x\r\n"
                            "Content-Disposition: form-data; name=\"b\"\r\n\r\nno end");
  Values v = ParseForm(cut);
  EXPECT_EQ(FormValue(cut, "a"), "1");
  EXPECT_EQ(v.count("b"), 0u);
}

}  // namespace
}  // namespace orvanta::http
