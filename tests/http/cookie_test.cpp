/*
 * Checks the cookie reader and writer and the HTTP date functions against tables of literal input
 * and expected results. Received Set-Cookie lines pass through a HeaderMap into ReadSetCookies and
 * out again through SerializeCookie, so one expected string covers both directions. A seeded round
 * trip starts from Cookie objects instead, and request cookies are looked up with ReadCookie. The
 * date tests share the constant kSample; otherwise the tests build their own objects and need no
 * particular order.
 */
#include "internal/http/cookie.h"

#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <string>
#include <vector>

#include "internal/http/buffered_response.h"
#include "internal/http/http_date.h"

namespace orvanta::http {
namespace {

using namespace std::chrono;

// An empty serialised text cannot be mistaken for a written cookie, since even one with an empty
// value keeps its name and the equals sign, as in "id=".
struct SetCookieCase {
  std::string name;
  std::string line;
  std::string serialised;  // empty: the line is skipped
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const SetCookieCase& c, std::ostream* os) { *os << c.name; }
};

class ReadSetCookieTest : public ::testing::TestWithParam<SetCookieCase> {};

// A received Set-Cookie line comes back in the serialised form: recognised attributes in
// fixed order and spelling, unreadable ones dropped, malformed lines skipped.
TEST_P(ReadSetCookieTest, SerialisedForm) {
  HeaderMap h;
  h.Add("Set-Cookie", GetParam().line);
  auto cookies = ReadSetCookies(h);
  // Returning here keeps the skipped lines away from cookies[0], which does not exist for them.
  if (GetParam().serialised.empty()) {
    EXPECT_TRUE(cookies.empty());
    return;
  }
  // ASSERT rather than EXPECT, because indexing an empty vector on the next line would be
  // undefined behaviour.
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(SerializeCookie(cookies[0]), GetParam().serialised);
}

// An unreadable attribute costs only itself, while a bad name or value costs the whole line:
// "id=1; Max-Age=010" still gives "id=1", but "id=a\b; Path=/" gives nothing. Max-Age=-1 comes
// back as Max-Age=0 because both mean immediate deletion. Quotes are not remembered from the
// input: "abc" loses them, and a,b gains them because of its comma. The first field also becomes
// the test name, so it must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadSetCookieTest,
    ::testing::ValuesIn(std::vector<SetCookieCase>{
        {"Plain", "PHPSESSID=abc123", "PHPSESSID=abc123"},
        {"AttributesReordered", "PHPSESSID=abc; secure; path=/; HttpOnly", "PHPSESSID=abc; Path=/; HttpOnly; Secure"},
        {"SecureHttpOnlyPath", "PHPSESSID=abc; Secure; HttpOnly; Path=/", "PHPSESSID=abc; Path=/; HttpOnly; Secure"},
        {"EveryAttribute",
         "id=1; SameSite=strict; Max-Age=60; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Domain=example.com; Path=/app",
         "id=1; Path=/app; Domain=example.com; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=60; SameSite=Strict"},
        {"NegativeMaxAge", "id=1; Max-Age=-1", "id=1; Max-Age=0"},
        {"ZeroMaxAge", "id=1; Max-Age=0", "id=1; Max-Age=0"},
        {"LeadingZeroMaxAge", "id=1; Max-Age=010", "id=1"},
        {"TextMaxAge", "id=1; Max-Age=soon", "id=1"},
        {"UnknownAttributeDropped", "id=1; Priority=High; Partitioned", "id=1"},
        {"HyphenatedExpires", "id=1; expires=Thu, 01-Jan-2037 00:00:00 GMT",
         "id=1; Expires=Thu, 01 Jan 2037 00:00:00 GMT"},
        {"UnreadableExpires", "id=1; Expires=tomorrow", "id=1"},
        {"ExpiresBefore1601", "id=1; Expires=Mon, 01 Jan 1600 00:00:00 GMT", "id=1"},
        {"DomainLeadingDot", "id=1; Domain=.example.com", "id=1; Domain=example.com"},
        {"DomainIPv4", "id=1; Domain=10.0.0.1", "id=1; Domain=10.0.0.1"},
        {"DomainInvalid", "id=1; Domain=exa_mple.com", "id=1"},
        {"DomainDigitsOnly", "id=1; Domain=123", "id=1"},
        {"SameSiteAnyCase", "id=1; SAMESITE=lAx", "id=1; SameSite=Lax"},
        {"SameSiteNone", "id=1; SameSite=None; Secure", "id=1; Secure; SameSite=None"},
        {"SameSiteOther", "id=1; SameSite=Sometimes", "id=1"},
        {"AttributeWithInvalidByte", "id=1; Path=/a\"b", "id=1"},
        {"QuotedValue", "id=\"abc\"", "id=abc"},
        {"QuotedValueWithBlank", "id=\"a b\"", "id=\"a b\""},
        {"ValueWithComma", "id=a,b", "id=\"a,b\""},
        {"EmptyValue", "id=; Path=/", "id=; Path=/"},
        {"BlanksAroundName", "  id  =v;  path=/x  ", "id=v; Path=/x"},
        {"InvalidValueSkipped", "id=a\\b; Path=/", ""},
        {"InnerQuoteSkipped", "id=a\"b", ""},
        {"NameNotToken", "bad name=x", ""},
        {"NoEquals", "justtext; Path=/", ""},
        {"EmptyLine", "", ""},
    }),
    [](const auto& info) { return info.param.name; });

// Every well-formed line is read, in order; a bad line in between is passed over.
TEST(ReadSetCookiesTest, SeveralLinesInOrder) {
  HeaderMap h;
  h.Add("Set-Cookie", "PHPSESSID=first; Path=/");
  h.Add("Set-Cookie", "bad name=x");
  // The lower-case field name must still be found, and the repeated PHPSESSID must stay a cookie
  // of its own rather than replace the first.
  h.Add("set-cookie", "PHPSESSID=second");
  h.Add("Set-Cookie", "phpsessid=lower");
  auto cookies = ReadSetCookies(h);
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].value, "first");
  EXPECT_EQ(cookies[0].path, "/");
  EXPECT_EQ(cookies[1].value, "second");
  // Cookie names keep their case, unlike header field names.
  EXPECT_EQ(cookies[2].name, "phpsessid");
}

// Max-Age readings: positive seconds, below zero for "delete now", zero when absent or ignored.
TEST(ReadSetCookiesTest, MaxAgeField) {
  // Using at(0) makes a wrongly skipped line throw and fail the test instead of reading past the
  // end of the vector.
  auto maxAgeOf = [](std::string attribute) {
    HeaderMap h;
    h.Add("Set-Cookie", "a=b; " + attribute);
    return ReadSetCookies(h).at(0).maxAge;
  };
  EXPECT_EQ(maxAgeOf("Max-Age=3600"), 3600);
  // Zero in the field already stands for an absent attribute, so a received Max-Age=0 has to be
  // held as a negative number.
  EXPECT_LT(maxAgeOf("Max-Age=0"), 0);
  EXPECT_LT(maxAgeOf("Max-Age=-5"), 0);
  EXPECT_EQ(maxAgeOf("Max-Age=07"), 0);
  EXPECT_EQ(maxAgeOf("Max-Age=1.5"), 0);
  // Twenty digits exceed the range of a 64-bit integer; the attribute then counts as absent and is
  // not clamped to the largest value.
  EXPECT_EQ(maxAgeOf("Max-Age=99999999999999999999"), 0);
}

// An empty want means the cookie cannot be written at all.
struct WriteCase {
  std::string name;
  Cookie cookie;
  std::string want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class SerializeCookieTest : public ::testing::TestWithParam<WriteCase> {};

// The browser cookie is written with invalid value bytes dropped, quoted when needed, attributes in order.
TEST_P(SerializeCookieTest, Text) { EXPECT_EQ(SerializeCookie(GetParam().cookie), GetParam().want); }

// Members not named in a row keep their defaults, and designators must follow the declaration
// order of Cookie. Invalid bytes are treated differently by place: in a value or path just the
// byte goes, so "/a;b" becomes "/ab", while the domain "::1" loses the whole attribute. The two
// 1601 rows sit one day apart on either side of the earliest year written.
INSTANTIATE_TEST_SUITE_P(
    Table, SerializeCookieTest,
    ::testing::ValuesIn(std::vector<WriteCase>{
        {"SignIn",
         {.name = "PHPSESSID", .value = "abc123", .path = "/", .httpOnly = true, .sameSite = SameSite::Lax},
         "PHPSESSID=abc123; Path=/; HttpOnly; SameSite=Lax"},
        {"Clearing",
         {.name = "PHPSESSID", .value = "", .path = "/", .maxAge = -1, .httpOnly = true, .sameSite = SameSite::Lax},
         "PHPSESSID=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"},
        {"OverTls",
         {.name = "PHPSESSID", .value = "x", .path = "/", .httpOnly = true, .secure = true, .sameSite = SameSite::Lax},
         "PHPSESSID=x; Path=/; HttpOnly; Secure; SameSite=Lax"},
        {"InvalidBytesDropped", {.name = "id", .value = "a\"b;c\\d\x01\xc3\xa9"}, "id=abcd"},
        {"BlankQuoted", {.name = "id", .value = "a b"}, "id=\"a b\""},
        {"CommaQuoted", {.name = "id", .value = "a,b"}, "id=\"a,b\""},
        {"PathSemicolonDropped", {.name = "id", .value = "1", .path = "/a;b"}, "id=1; Path=/ab"},
        {"IPv6DomainDropped", {.name = "id", .value = "1", .domain = "::1"}, "id=1"},
        {"ExpiresAnd1601",
         {.name = "id", .value = "1", .expires = sys_days(year(1601) / January / 1)},
         "id=1; Expires=Mon, 01 Jan 1601 00:00:00 GMT"},
        {"ExpiresBefore1601", {.name = "id", .value = "1", .expires = sys_days(year(1600) / December / 31)}, "id=1"},
        {"NameNotToken", {.name = "bad name", .value = "1"}, ""},
        {"EmptyName", {.name = "", .value = "1"}, ""},
    }),
    [](const auto& info) { return info.param.name; });

// Serialising and reading back gives the same cookie.
TEST(CookieRoundTripTest, SerializeThenRead) {
  // The fixed seed and the plain remainders below give the same cookies on each run, as the
  // standard fixes the output of mt19937 but not that of the distributions. Adding or removing a
  // draw changes the cookies that follow it.
  std::mt19937 random(11);
  // Double quote, semicolon and backslash are left out because the serialiser drops them, so such
  // a value could not come back equal. Blank and comma are kept to exercise quoting.
  const std::string valueBytes = "abcXYZ019 ,!#$%&'()*+-./:<=>?@[]^_`{|}~";
  const std::vector<std::string> paths = {"", "/", "/app/x"};
  const std::vector<std::string> domains = {"", "example.com", "a-b.example.org", "192.168.0.1"};
  for (int i = 0; i < 500; ++i) {
    Cookie c;
    c.name = "n" + std::to_string(i);
    // Lengths run from 0 to 11, so empty values are tried too.
    std::size_t length = random() % 12;
    for (std::size_t j = 0; j < length; ++j) c.value += valueBytes[random() % valueBytes.size()];
    c.path = paths[random() % paths.size()];
    c.domain = domains[random() % domains.size()];
    // Whole seconds only, since the date text carries no fraction and a finer time would not
    // compare equal afterwards.
    if (random() % 2) c.expires = sys_seconds(seconds(1600000000 + static_cast<long long>(random() % 100000000)));
    // Draws -1, 0 or 1, and the next line spreads the 1 over 1 to 100000. No other negative number
    // is used: it would be written as Max-Age=0 too, and the reader could not restore which one it
    // was.
    c.maxAge = static_cast<long long>(random() % 3) - 1;
    if (c.maxAge > 0) c.maxAge = 1 + random() % 100000;
    c.httpOnly = random() % 2;
    c.secure = random() % 2;
    // The cast draws the values 0 to 3, so the bound has to follow any change to the enumerators
    // of SameSite.
    c.sameSite = static_cast<SameSite>(random() % 4);

    HeaderMap h;
    h.Add("Set-Cookie", SerializeCookie(c));
    auto back = ReadSetCookies(h);
    // Stops before back[0] if the line was not read, and prints the text that failed.
    ASSERT_EQ(back.size(), 1u) << SerializeCookie(c);
    const Cookie& r = back[0];
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.value, c.value) << SerializeCookie(c);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.domain, c.domain);
    EXPECT_EQ(r.expires, c.expires);
    EXPECT_EQ(r.maxAge, c.maxAge);
    EXPECT_EQ(r.httpOnly, c.httpOnly);
    EXPECT_EQ(r.secure, c.secure);
    EXPECT_EQ(r.sameSite, c.sameSite);
  }
}

// An absent want means no cookie was found, which differs from an empty string for a cookie found
// with an empty value.
struct RequestCookieCase {
  std::string name;
  std::vector<std::string> headers;
  std::optional<std::string> want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const RequestCookieCase& c, std::ostream* os) { *os << c.name; }
};

class ReadCookieTest : public ::testing::TestWithParam<RequestCookieCase> {};

// The first valid PHPSESSID of the Cookie headers counts, with enclosing quotes removed.
TEST_P(ReadCookieTest, Phpsessid) {
  Request r;
  // Add keeps several Cookie fields apart, where Set would leave just the last one and defeat the
  // FirstHeaderCounts row.
  for (const std::string& h : GetParam().headers) r.headers.Add("Cookie", h);
  EXPECT_EQ(ReadCookie(r, "PHPSESSID"), GetParam().want);
}

// An invalid value does not end the search: in "PHPSESSID=a\b; PHPSESSID=good" the backslash rules
// out the first pair and the second is returned. A bare name without an equals sign counts as
// found but empty. Blanks around a pair are trimmed, those inside a value stay.
INSTANTIATE_TEST_SUITE_P(Table, ReadCookieTest,
                         ::testing::ValuesIn(std::vector<RequestCookieCase>{
                             {"None", {}, std::nullopt},
                             {"Single", {"PHPSESSID=abc"}, "abc"},
                             {"AmongOthers", {"theme=dark; PHPSESSID=abc; lang=en"}, "abc"},
                             {"FirstCounts", {"PHPSESSID=one; PHPSESSID=two"}, "one"},
                             {"FirstHeaderCounts", {"PHPSESSID=one", "PHPSESSID=two"}, "one"},
                             {"InvalidPassedOver", {"PHPSESSID=a\\b; PHPSESSID=good"}, "good"},
                             {"QuotesRemoved", {"PHPSESSID=\"abc\""}, "abc"},
                             {"EmptyValue", {"PHPSESSID="}, ""},
                             {"NoEquals", {"PHPSESSID"}, ""},
                             {"OtherCase", {"phpsessid=abc"}, std::nullopt},
                             {"Blanks", {"  a=1 ;  PHPSESSID=abc ; "}, "abc"},
                             {"BlankInValue", {"PHPSESSID=a b"}, "a b"},
                         }),
                         [](const auto& info) { return info.param.name; });

// SetCookie adds one Set-Cookie field per cookie and nothing for a cookie that cannot be written.
TEST(SetCookieTest, AddsFields) {
  BufferedResponse w;
  SetCookie(w, {.name = "PHPSESSID", .value = "a", .path = "/"});
  SetCookie(w, {.name = "bad name", .value = "b"});
  SetCookie(w, {.name = "theme", .value = "dark"});
  // The cookie called "bad name" serialises to an empty string, so no empty field may appear
  // between the other two.
  EXPECT_EQ(w.Header().Values("Set-Cookie"), (std::vector<std::string_view>{"PHPSESSID=a; Path=/", "theme=dark"}));
}

// An absent want marks text that must be refused.
struct DateCase {
  std::string name;
  std::string text;
  std::optional<sys_seconds> want;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }
};

class ParseHTTPDateTest : public ::testing::TestWithParam<DateCase> {};

// Dates are read in the RFC 1123 form with blanks or hyphens; anything else is unreadable.
TEST_P(ParseHTTPDateTest, Read) { EXPECT_EQ(ParseHTTPDate(GetParam().text), GetParam().want); }

// This date fell on a Monday, which the weekday in the rows below and in the formatting test
// relies on.
const sys_seconds kSample = sys_days(year(2006) / January / 2) + hours(15) + minutes(4) + seconds(5);

// The hour may have one digit but the day may not: "5:04:05" reads as ten hours before kSample,
// while "2 Jan" is refused. Both separators must match, and the day is checked against its month,
// so 30 Feb fails though 30 is a possible day number.
INSTANTIATE_TEST_SUITE_P(Table, ParseHTTPDateTest,
                         ::testing::ValuesIn(std::vector<DateCase>{
                             {"Blanks", "Mon, 02 Jan 2006 15:04:05 GMT", kSample},
                             {"Hyphens", "Mon, 02-Jan-2006 15:04:05 GMT", kSample},
                             {"Utc", "Mon, 02 Jan 2006 15:04:05 UTC", kSample},
                             {"OneDigitHour", "Mon, 02 Jan 2006 5:04:05 GMT", kSample - hours(10)},
                             {"MixedSeparators", "Mon, 02-Jan 2006 15:04:05 GMT", std::nullopt},
                             {"OneDigitDay", "Mon, 2 Jan 2006 15:04:05 GMT", std::nullopt},
                             {"TwoDigitYear", "Mon, 02-Jan-06 15:04:05 GMT", std::nullopt},
                             {"NoZone", "Mon, 02 Jan 2006 15:04:05", std::nullopt},
                             {"OtherZone", "Mon, 02 Jan 2006 15:04:05 +0100", std::nullopt},
                             {"BadWeekday", "Xyz, 02 Jan 2006 15:04:05 GMT", std::nullopt},
                             {"BadMonth", "Mon, 02 Foo 2006 15:04:05 GMT", std::nullopt},
                             {"February30", "Mon, 30 Feb 2006 15:04:05 GMT", std::nullopt},
                             {"Hour24", "Mon, 02 Jan 2006 24:00:00 GMT", std::nullopt},
                             {"Trailing", "Mon, 02 Jan 2006 15:04:05 GMT x", std::nullopt},
                             {"Empty", "", std::nullopt},
                         }),
                         [](const auto& info) { return info.param.name; });

// Dates are written in GMT with the weekday of the date, zero-padded.
TEST(FormatHTTPDateTest, Written) {
  EXPECT_EQ(FormatHTTPDate(kSample), "Mon, 02 Jan 2006 15:04:05 GMT");
  EXPECT_EQ(FormatHTTPDate(sys_seconds(seconds(0))), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHTTPDate(sys_days(year(2024) / February / 29) + hours(23) + minutes(59) + seconds(59)),
            "Thu, 29 Feb 2024 23:59:59 GMT");
  // Dates before 1970 are negative second counts, and this one must survive both writing and
  // reading.
  EXPECT_EQ(ParseHTTPDate(FormatHTTPDate(sys_days(year(1601) / March / 3))), sys_days(year(1601) / March / 3));
}

}  // namespace
}  // namespace orvanta::http
