/*
 * Signs users in and out by pairing a platform session with a browser cookie. A successful login
 * stores the Session under the platform's own id and gives that id to the browser, so that a later
 * request's cookie leads back to the Session. Signing out, or a 401 reported by another handler,
 * removes that entry. Sign-in and sign-out redirect htmx requests with an HX-Redirect header,
 * where a plain browser gets a 303.
 */
#include "internal/handlers/web/login.h"

#include <string>

#include "internal/api/api.h"
#include "internal/api/session_store.h"
#include "internal/handlers/web/render.h"
#include "internal/http/cookie.h"
#include "internal/http/form.h"
#include "internal/http/response.h"
#include "internal/log/logger.h"
#include "internal/text/html_escape.h"

namespace orvanta::handlers::web {
namespace {

constexpr std::string_view kCookieName = "PHPSESSID";

// webSessionID takes the platform's session id from the Session's cookie text
// ("PHPSESSID=<id>; Path=/; ..."): the piece before the first semicolon, name removed.
std::string webSessionID(const std::string& cookie) {
  // Without a semicolon, find gives npos and the whole text is kept. "PHPSESSID=abc123; Path=/"
  // ends up as "abc123".
  std::string id = cookie.substr(0, cookie.find(';'));
  if (id.size() >= 10 && id.starts_with("PHPSESSID=")) id.erase(0, 10);
  return id;
}

// Setting and clearing both build their cookie here, so name and path agree and the browser
// replaces the same cookie. Secure follows the request, as browsers generally refuse a Secure
// cookie sent over plain HTTP.
http::Cookie browserCookie(const http::Request& r, std::string value) {
  http::Cookie c;
  c.name = std::string(kCookieName);
  c.value = std::move(value);
  c.path = "/";
  c.httpOnly = true;
  c.secure = r.tls;
  c.sameSite = http::SameSite::Lax;
  return c;
}

void signIn(http::ResponseWriter& w, const http::Request& r, api::SessionStore& sessions,
            const std::shared_ptr<const api::PlatformClient>& platform) {
  std::string email = http::FormValue(r, "email");
  std::string password = http::FormValue(r, "password");

  std::shared_ptr<api::Session> session = api::NewSession(platform);
  if (Status st = session->Login(email, password); !st) {
    if (r.IsHtmx()) {
      // The status is 200 because htmx by default does not swap in an error answer. The message is
      // escaped since it lands in HTML.
      w.Header().Set("Content-Type", "text/html; charset=utf-8");
      w.WriteHeader(200);
      w.Write("<div class='error'>Login failed: " + html::Escape(st.error().message) + "</div>");
    } else {
      http::Error(w, "Login failed", 401);
    }
    return;
  }

  std::string id = webSessionID(session->Cookie());
  sessions.Set(id, session);
  http::SetCookie(w, browserCookie(r, id));

  if (r.IsHtmx()) {
    // A 303 would be followed inside htmx's own request and its page swapped into the fragment;
    // this header makes the browser navigate.
    w.Header().Set("HX-Redirect", "/");
    w.WriteHeader(200);
    w.Write("Login successful");
  } else {
    http::Redirect(w, r, "/", 303);
  }
}

void signOut(http::ResponseWriter& w, const http::Request& r, api::SessionStore& sessions) {
  std::optional<std::string> id = http::ReadCookie(r, kCookieName);
  if (!id) {
    log::Line("No session cookie found: http: named cookie not present");
    return redirectToLogin(w, r);
  }
  std::shared_ptr<api::Session> session = sessions.Get(*id);
  if (!session) {
    log::Line("No session found in store");
    return redirectToLogin(w, r);
  }
  if (Status st = session->Logout(); !st) {
    // Any failure but 401 returns before the store or the cookie is touched, so the user can try
    // to sign out again.
    if (st.error().status != 401) {
      log::Printf("Logout failed: {}", st.error().message);
      return http::Error(w, "Logout failed", 500);
    }
    // The session had already ended on the platform: nothing is left to end there.
    log::Line("Platform had already ended the session");
  }
  sessions.Delete(*id);
  http::Cookie clearing = browserCookie(r, "");
  // A negative maximum age marks the cookie as expired.
  clearing.maxAge = -1;
  http::SetCookie(w, clearing);
  log::Line("Logout successful, redirecting to login page");
  redirectToLogin(w, r);
}

}  // namespace

http::Handler LoginHandler(api::SessionStore& sessions, const tmpl::Set& templates,
                           std::shared_ptr<const api::PlatformClient> platform) {
  return [&sessions, &templates, platform = std::move(platform)](http::ResponseWriter& w, const http::Request& r) {
    if (r.method == "GET") {
      // A rendering failure leaves whatever was written; there is nothing better to show.
      (void)render(w, templates, "login.html", Value());
    } else if (r.method == "POST") {
      signIn(w, r, sessions, platform);
    }
  };
}

http::Handler LogoutHandler(api::SessionStore& sessions) {
  return [&sessions](http::ResponseWriter& w, const http::Request& r) { signOut(w, r, sessions); };
}

// Callers should return straight after this, as the answer is complete. No Logout is sent, since
// the platform has already ended the session.
void platformEndedSession(http::ResponseWriter& w, const http::Request& r, api::SessionStore& sessions) {
  // The gate attached the Session stored under the request's first PHPSESSID cookie.
  if (std::optional<std::string> id = http::ReadCookie(r, kCookieName)) sessions.Delete(*id);
  log::Line("Platform ended the session, sending the browser to sign in again");
  http::Redirect(w, r, "/login", 303);
}

void redirectToLogin(http::ResponseWriter& w, const http::Request& r) {
  if (!r.headers.Value("HX-Request").empty()) {
    w.Header().Set("HX-Redirect", "/login");
    w.WriteHeader(200);
    return;
  }
  http::Redirect(w, r, "/login", 303);
}

}  // namespace orvanta::handlers::web
