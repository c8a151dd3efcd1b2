#pragma once
// AuthMiddleware is the gate in front of every protected page. It admits a request whose
// first PHPSESSID cookie names a Session in the process-wide SessionStore, or one that
// the platform confirms (which is then stored), and attaches the caller's Session to the
// request under the context key "session". Everything else is sent to /login with 303.

#include <memory>
#include <string_view>

#include "internal/api/session_store.h"
#include "internal/http/handler.h"

namespace orvanta::api {
class Session;
}

namespace orvanta::middleware {

// kSessionContextKey is the request-context key under which the caller's Session travels,
// as a std::shared_ptr<api::Session>.
inline constexpr std::string_view kSessionContextKey = "session";

// SessionStore gives the one process-wide store. Start-up calls it once before serving so
// the store exists before the first request.
api::SessionStore& SessionStore();

// AuthMiddleware wraps next with the gate.
http::Handler AuthMiddleware(http::Handler next);

// SessionFromContext gives the Session attached under kSessionContextKey, or nullptr when
// the key is missing or holds anything else.
std::shared_ptr<api::Session> SessionFromContext(const http::Request& r);

}  // namespace orvanta::middleware
