#pragma once
// AuthMiddleware is the gate in front of every protected page. It admits a request whose
// first PHPSESSID cookie names a Session in the session store, or one that the platform
// confirms (which is then stored), and attaches the caller's Session to the request under
// the context key "session". Everything else is sent to /login with 303.

#include <memory>
#include <string_view>

#include "internal/api/session_store.h"
#include "internal/http/handler.h"

namespace orvanta::api {
class PlatformClient;
class Session;
}  // namespace orvanta::api

namespace orvanta::middleware {

// kSessionContextKey is the request-context key under which the caller's Session travels,
// as a std::shared_ptr<api::Session>.
inline constexpr std::string_view kSessionContextKey = "session";

// SessionStore gives the one process-wide store, made on the first call. Start-up calls
// it before serving and hands it to the route table; handlers reach it only that way.
api::SessionStore& SessionStore();

// AuthMiddleware gives the gate over sessions: a cookie the store lacks is checked with the
// platform through a new Session that sends through platform, within the bounds of
// SessionValidations (a request beyond them is sent to /login as well). sessions must
// outlive the gate.
http::Middleware AuthMiddleware(api::SessionStore& sessions, std::shared_ptr<const api::PlatformClient> platform);

// SessionFromContext gives the Session attached under kSessionContextKey, or nullptr when
// the key is missing or holds anything else.
std::shared_ptr<api::Session> SessionFromContext(const http::Request& r);

}  // namespace orvanta::middleware
