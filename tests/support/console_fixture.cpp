#include "tests/support/console_fixture.h"

#include <atomic>
#include <random>

#include "apps/web/routes.h"
#include "internal/api/api.h"
#include "internal/api/base_url.h"
#include "internal/middleware/auth_middleware.h"
#include "web_templates.h"

namespace orvanta::testsupport {

ConsoleTest::ConsoleTest() {
  static const bool templatesReady = [] {
    Status st = web::InitializeWebTemplates();
    EXPECT_TRUE(st) << st.error().message;
    return true;
  }();
  (void)templatesReady;
  api::ConfigureAPIBaseURL(platform.baseURL());
  Result<fs::FS> staticFS = web::GetStaticFS();
  EXPECT_TRUE(staticFS);
  app::RegisterRoutes(router_, *staticFS);
  server_ = std::make_unique<TestServer>(router_.AsHandler());
}

ConsoleTest::~ConsoleTest() { server_.reset(); }

std::string ConsoleTest::UniqueID() {
  static const unsigned run = std::random_device{}();
  static std::atomic<int> next{0};
  return "test" + std::to_string(run) + "x" + std::to_string(next++);
}

std::pair<std::string, std::string> ConsoleTest::SignedIn() {
  std::string id = UniqueID();
  std::shared_ptr<api::Session> session = api::NewSession();
  session->SetCookie("PHPSESSID=" + id);
  middleware::SessionStore().Set(id, session);
  return {"Cookie", "PHPSESSID=" + id};
}

}  // namespace orvanta::testsupport
