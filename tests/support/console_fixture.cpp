/*
 * Serves the console's pages from dependencies that the fixture owns. The constructor registers
 * the routes for the fake platform first and starts the server second. UsePlatformAt can later
 * replace the platform client and the routes under the running server, and SignedIn builds its
 * session with whichever client is current.
 */
#include "tests/support/console_fixture.h"

#include <atomic>
#include <random>

#include "apps/web/routes.h"
#include "internal/api/api.h"
#include "internal/api/platform_client.h"
#include "web_templates.h"

namespace orvanta::testsupport {
namespace {

// templates gives the embedded template set, parsed once per test program.
const tmpl::Set& templates() {
  static const bool ready = [] {
    Status st = web::InitializeWebTemplates();
    EXPECT_TRUE(st) << st.error().message;
    return true;
  }();
  (void)ready;
  return web::WebTemplates();
}

}  // namespace

ConsoleTest::ConsoleTest() {
  UsePlatformAt(platform.baseURL());
  // The server asks router_ afresh for every request, so a later UsePlatformAt takes effect.
  server_ = std::make_unique<TestServer>(app::ConsoleHandler(router_));
}

// The server goes first, while the router, the session store and the platform still exist.
ConsoleTest::~ConsoleTest() { server_.reset(); }

void ConsoleTest::UsePlatformAt(const std::string& baseURL) {
  Result<fs::FS> staticFS = web::GetStaticFS();
  EXPECT_TRUE(staticFS);
  platformClient_ = api::NewPlatformClient(baseURL);
  const app::Dependencies deps{
      .sessions = sessions,
      .templates = templates(),
      .staticFiles = staticFS.value_or(fs::FS::FromFiles({})),
      .platform = platformClient_,
  };
  // Starting from an empty router drops the pages bound to the previous client.
  router_ = http::Router();
  app::RegisterRoutes(router_, app::ConsolePages(deps));
}

std::string ConsoleTest::UniqueID() {
  // The random part tells test processes apart and the counter the calls within one: a run of 42
  // gives "test42x0", then "test42x1".
  static const unsigned run = std::random_device{}();
  static std::atomic<int> next{0};
  return "test" + std::to_string(run) + "x" + std::to_string(next++);
}

std::pair<std::string, std::string> ConsoleTest::SignedIn() {
  std::string id = UniqueID();
  std::shared_ptr<api::Session> session = api::NewSession(platformClient_);
  session->SetCookie("PHPSESSID=" + id);
  sessions.Set(id, session);
  return {"Cookie", "PHPSESSID=" + id};
}

}  // namespace orvanta::testsupport
