/*
 * Signs a user in to the platform, checks the session and signs out, turning unexpected statuses
 * into errors. Login and Logout send through DoRequest, which attaches the stored cookie, while
 * ValidateSession builds its own request. A successful Login stores the cookie that later calls
 * carry. The mutex is held only to copy or store the shared fields, not during a network call, so
 * a slow platform doesn't block readers.
 */
#include "internal/api/api.h"

#include <fmt/format.h>

#include "internal/http/cookie.h"
#include "internal/json/json_writer.h"
#include "internal/log/logger.h"

namespace orvanta::api {

Session::Session(std::shared_ptr<const PlatformClient> platform)
    : platform_(std::move(platform)), lastAccessed_(Clock::now()) {}

std::shared_ptr<Session> NewSession(std::shared_ptr<const PlatformClient> platform) {
  return std::make_shared<Session>(std::move(platform));
}

std::string Session::Cookie() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookie_;
}

void Session::SetCookie(std::string cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  cookie_ = std::move(cookie);
}

Session::Clock::time_point Session::LastAccessed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastAccessed_;
}

Error ResponseFailure(std::string_view prefix, const httpclient::Response& response) {
  Error e(fmt::format("{}: {}, response: {}", prefix, response.statusLine, response.body));
  e.status = response.status;
  return e;
}

Result<httpclient::Response> Session::DoRequest(std::string_view method, std::string_view endpoint,
                                                std::optional<std::string> body) const {
  std::string url = platform_->BaseURL() + std::string(endpoint);
  log::Debug(url + "\n");
  auto request = httpclient::NewRequest(std::string(method), std::move(url), std::move(body));
  if (!request) return std::unexpected(Error::Wrap("error creating request: ", std::move(request.error())));
  // The copy is taken here, so a cookie replaced while the request is under way affects later
  // requests only.
  request->headers.Set("Cookie", Cookie());
  request->headers.Set("Content-Type", "application/json");
  return Client().Do(*request);
}

Status Session::Login(std::string_view email, std::string_view password) {
  // Written by hand so the members keep this order and no blank appears.
  std::string body = "{\"password\":" + json::Quote(password) + ",\"username\":" + json::Quote(email) + "}";
  auto response = DoRequest("POST", "/auth", std::move(body));
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) return std::unexpected(ResponseFailure("failed to authenticate", *response));
  // The first PHPSESSID wins, matched with exact case; if there is none, the previously stored
  // cookie stays.
  for (const http::Cookie& cookie : http::ReadSetCookies(response->headers)) {
    if (cookie.name == "PHPSESSID") {
      SetCookie(http::SerializeCookie(cookie));
      return {};
    }
  }
  return Fail("failed to retrieve session cookie");
}

Status Session::Logout() {
  auto response = DoRequest("DELETE", "/auth", std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  // Any other status returns before the cookie is emptied, so the session keeps it and Logout can
  // be repeated.
  if (response->status != 200 && response->status != 204) {
    return std::unexpected(ResponseFailure("failed to end session", *response));
  }
  SetCookie("");
  return {};
}

Status Session::ValidateSession() {
  auto request = httpclient::NewRequest("GET", fmt::format("{}/auth/validate", platform_->BaseURL()));
  if (!request) return std::unexpected(std::move(request.error()));
  request->headers.Set("Cookie", Cookie());
  auto response = Client().Do(*request);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) return Fail("session validation failed");
  // Locked only now because Cookie() above takes the same non-recursive mutex; a failed check has
  // already returned, leaving lastAccessed_ unchanged.
  std::lock_guard<std::mutex> lock(mutex_);
  lastAccessed_ = Clock::now();
  return {};
}

}  // namespace orvanta::api
