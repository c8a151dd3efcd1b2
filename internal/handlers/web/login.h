#pragma once
// Sign-in and sign-out: the two page routes outside the gate.

#include <memory>

#include "internal/http/handler.h"

namespace orvanta::api {
class PlatformClient;
class SessionStore;
}  // namespace orvanta::api

namespace orvanta::tmpl {
class Set;
}

namespace orvanta::handlers::web {

// LoginHandler shows the sign-in page of templates (GET) and signs a user in with the
// platform (POST): the new Session, which sends through platform, is stored in sessions
// under the platform's session id, which also becomes the browser's PHPSESSID cookie.
http::Handler LoginHandler(api::SessionStore& sessions, const tmpl::Set& templates,
                           std::shared_ptr<const api::PlatformClient> platform);

// LogoutHandler ends the caller's platform session, forgets the web session in sessions,
// clears the cookie and sends the browser to /login. A platform that had already ended the
// session (401) signs the browser out alike; any other platform failure answers 500 and
// changes nothing.
http::Handler LogoutHandler(api::SessionStore& sessions);

// platformEndedSession answers a request whose platform call the platform refused with 401,
// the session having ended there: the caller's web session leaves sessions, one log line
// says so, and the browser is sent to /login with 303, as the gate sends an id it does not know.
void platformEndedSession(http::ResponseWriter& w, const http::Request& r, api::SessionStore& sessions);

// redirectToLogin sends the browser to /login: with HX-Redirect for a request carrying any
// non-empty HX-Request header (the logout button posts with htmx), else with 303.
void redirectToLogin(http::ResponseWriter& w, const http::Request& r);

}  // namespace orvanta::handlers::web
