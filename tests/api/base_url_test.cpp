#include "internal/api/base_url.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvanta::api {
namespace {

struct BaseURLCase {
  std::string name;
  std::optional<std::string> env;
  // want is the resolved address, or empty when the value must be refused.
  std::string want;
  // why is a piece of the refusal message.
  std::string why;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const BaseURLCase& c, std::ostream* os) { *os << c.name; }
};

class ResolveAPIBaseURLTest : public testing::TestWithParam<BaseURLCase> {};

// The variable may point at any https address and at plain http only on loopback hosts.
TEST_P(ResolveAPIBaseURLTest, AcceptsOrRefuses) {
  const auto& c = GetParam();
  auto r = ResolveAPIBaseURL(c.env ? c.env->c_str() : nullptr);
  if (c.want.empty()) {
    ASSERT_FALSE(r) << *r;
    EXPECT_NE(r.error().message.find(c.why), std::string::npos) << r.error().message;
  } else {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveAPIBaseURLTest,
    testing::ValuesIn(std::vector<BaseURLCase>{
        {"Unset", std::nullopt, "https://api.orvanta.com/api", ""},
        {"Empty", "", "https://api.orvanta.com/api", ""},
        {"HttpsAnyHost", "https://staging.example.com/api", "https://staging.example.com/api", ""},
        {"HttpsWithPort", "https://example.com:8443/api/", "https://example.com:8443/api", ""},
        {"HttpLoopbackV4", "http://127.0.0.1:9000/api", "http://127.0.0.1:9000/api", ""},
        {"HttpLoopbackRange", "http://127.8.9.10/api", "http://127.8.9.10/api", ""},
        {"HttpLoopbackV6", "http://[::1]:9000/api", "http://[::1]:9000/api", ""},
        {"HttpLocalhost", "http://LocalHost:9000/api//", "http://LocalHost:9000/api", ""},
        {"HttpRemote", "http://example.com/api", "",
         "ORVANTA_API_BASE_URL must use https:// unless the host is loopback: http://example.com/api"},
        {"HttpLookalike", "http://127.0.0.1.example.com/api", "", "unless the host is loopback"},
        {"HttpLocalhostSuffix", "http://localhost.example.com/api", "", "unless the host is loopback"},
        {"HttpOtherV6", "http://[::2]/api", "", "unless the host is loopback"},
        {"Relative", "/api", "", "must be an absolute http:// or https:// URL"},
        {"OtherScheme", "ftp://127.0.0.1/api", "", "must be an absolute http:// or https:// URL"},
        {"Query", "https://example.com/api?x=1", "", "must not have a query or fragment"},
        {"Fragment", "https://example.com/api#top", "", "must not have a query or fragment"},
        {"Credentials", "https://user:secret@example.com/api", "", "must not hold user credentials"},
        {"NoHost", "https:///api", "", "must name a valid host"},
        {"BadPort", "https://example.com:99999/api", "", "port between 1 and 65535"},
        {"Blank", "https://example.com/a pi", "", "without blanks"},
    }),
    [](const auto& info) { return info.param.name; });

// Credentials never appear in the refusal, which may end up in a log.
TEST(ResolveAPIBaseURLTest, CredentialsNotEchoed) {
  auto r = ResolveAPIBaseURL("https://user:secret@example.com/api");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::api
