#include "apps/web/routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/api/api.h"
#include "internal/api/platform_client.h"
#include "tests/support/console_fixture.h"

namespace orvanta::app {
namespace {

using testsupport::CannedAnswer;
using testsupport::ConsoleTest;
using testsupport::kHtmx;

class BrowserConcurrencyTest : public ConsoleTest {};

// Many requests of one browser use its Session while the browser signs out and in again,
// and other threads read and write the store: every answer is one the console gives a
// signed-in or a signed-out browser, and after the last sign-out nothing of it is left.
TEST_F(BrowserConcurrencyTest, RequestsDuringSignOutAndStoreTraffic) {
  const std::string id = UniqueID();
  platform.Answer("POST", "/auth", {200, {{"Set-Cookie", "PHPSESSID=" + id + "; path=/; HttpOnly"}}, "{}"});
  platform.Answer("DELETE", "/auth", {204, {}, ""});
  platform.Answer("GET", "/invoice/5678",
                  {200, {}, R"({"data":{"id":5678,"invoiceNumber":"INV-7","status":"ok","items":[]}})"});
  platform.Answer("GET", "/job", {200, {}, R"({"data":{"jobs":[{"id":1,"name":"Boiler","status":"open"}]}})"});
  platform.Answer("PUT", "/invoice/5678", {200, {}, R"({"data":{"id":5678,"status":"void"}})"});
  const std::pair<std::string, std::string> cookie{"Cookie", "PHPSESSID=" + id};
  const std::pair<std::string, std::string> form{"Content-Type", "application/x-www-form-urlencoded"};

  ASSERT_EQ(Send("POST", "/login", {kHtmx, form}, "email=a%40b.test&password=p").status, 200);
  ASSERT_NE(sessions.Get(id), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::atomic<int> sentToLogin{0};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  const std::vector<std::string> targets = {"/invoices?search=5678", "/jobs?status=open", "/"};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string& target = targets[(t + i) % targets.size()];
        auto r =
            (t == 0 && i % 5 == 0) ? Send("PUT", "/void-invoice/5678", {cookie, kHtmx}) : Get(target, {cookie, kHtmx});
        // A signed-out browser is sent to the sign-in page.
        if (r.status == 303 && r.headers.Value("Location") == "/login") {
          ++sentToLogin;
        } else if (r.status == 200) {
          ++served;
        } else {
          ++unexpected;
          ADD_FAILURE() << target << ": " << r.status << " " << r.error << " " << r.body;
        }
      }
    });
  }
  // The same browser signs out and in again until the requests are through.
  std::thread signOutIn([&] {
    while (!stop) {
      auto out = Send("POST", "/logout", {cookie, kHtmx});
      EXPECT_EQ(out.status, 200) << out.error;
      auto in = Send("POST", "/login", {kHtmx, form}, "email=a%40b.test&password=p");
      EXPECT_EQ(in.status, 200) << in.error;
    }
  });
  // Other browsers come and go in the same store at the same time.
  const auto others = api::NewPlatformClient(platform.baseURL());
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        std::string other = id + "-other" + std::to_string(t) + "-" + std::to_string(i % 7);
        sessions.Set(other, api::NewSession(others));
        (void)sessions.Get(other);
        (void)sessions.Get(id);
        sessions.Delete(other);
      }
    });
  }
  for (auto& th : threads) th.join();
  stop = true;
  signOutIn.join();

  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(served.load(), 0);
  EXPECT_EQ(Send("POST", "/logout", {cookie, kHtmx}).status, 200);
  EXPECT_EQ(sessions.Get(id), nullptr);
  auto after = Get("/jobs?status=open", {cookie, kHtmx});
  EXPECT_EQ(after.status, 303);
  EXPECT_EQ(after.headers.Value("Location"), "/login");
}

}  // namespace
}  // namespace orvanta::app
