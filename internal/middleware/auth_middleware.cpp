#include "internal/middleware/auth_middleware.h"

#include <utility>

#include "internal/api/api.h"
#include "internal/http/cookie.h"
#include "internal/http/response.h"
#include "internal/middleware/session_validations.h"

namespace orvanta::middleware {

api::SessionStore& SessionStore() {
  static const std::unique_ptr<api::SessionStore> store = api::NewSessionStore();
  return *store;
}

std::shared_ptr<api::Session> SessionFromContext(const http::Request& r) {
  const std::any* v = r.Context(kSessionContextKey);
  if (!v) return nullptr;
  const auto* session = std::any_cast<std::shared_ptr<api::Session>>(v);
  return session ? *session : nullptr;
}

http::Middleware AuthMiddleware(api::SessionStore& sessions, std::shared_ptr<const api::PlatformClient> platform) {
  // One set of validations for the whole gate, so that its bounds hold across all routes.
  auto validations = std::make_shared<SessionValidations>(sessions, std::move(platform));
  return [&sessions, validations](http::Handler next) -> http::Handler {
    return [&sessions, validations, next = std::move(next)](http::ResponseWriter& w, const http::Request& r) {
      std::optional<std::string> id = http::ReadCookie(r, "PHPSESSID");
      if (!id) return http::Redirect(w, r, "/login", 303);

      std::shared_ptr<api::Session> session = sessions.Get(*id);
      // Unknown here (another instance signed it in, or this one restarted): ask the
      // platform; a Session it confirms is stored, so later requests need no call.
      if (!session) session = validations->Validate(*id);
      if (!session) return http::Redirect(w, r, "/login", 303);

      http::Request admitted = r;
      admitted.SetContext(std::string(kSessionContextKey), std::move(session));
      next(w, admitted);
    };
  };
}

}  // namespace orvanta::middleware
