#pragma once
// Sign-in and sign-out: the two page routes outside the gate.

#include "internal/http/handler.h"

namespace orvanta::handlers::web {

// LoginHandler shows the sign-in page (GET) and signs a user in with the platform (POST):
// the new Session is stored under the platform's session id, which also becomes the
// browser's PHPSESSID cookie.
void LoginHandler(http::ResponseWriter& w, const http::Request& r);

// LogoutHandler ends the caller's platform session, forgets the web session, clears the
// cookie and sends the browser to /login. A platform failure answers 500 and changes nothing.
void LogoutHandler(http::ResponseWriter& w, const http::Request& r);

// redirectToLogin sends the browser to /login: with HX-Redirect for a request carrying any
// non-empty HX-Request header (the logout button posts with htmx), else with 303.
void redirectToLogin(http::ResponseWriter& w, const http::Request& r);

}  // namespace orvanta::handlers::web
