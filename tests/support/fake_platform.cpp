/*
 * Runs a test server whose requests all go through serve, which records each one and then looks up
 * the handler programmed for its method and endpoint. Answer is AnswerWith given a handler that
 * replays fixed values. The test and the server both reach the answers, the requests and the
 * connections, so one mutex guards all three.
 */
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include "internal/http/response.h"

namespace orvanta::testsupport {
namespace {

constexpr std::string_view kBasePath = "/api";

}  // namespace

FakePlatform::FakePlatform(std::string host)
    : server_(std::make_unique<TestServer>([this](http::ResponseWriter& w, const http::Request& r) { serve(w, r); },
                                           http::ServerOptions{}, std::move(host))) {}

std::string FakePlatform::baseURL() const { return server_->url() + std::string(kBasePath); }

void FakePlatform::Answer(const std::string& method, const std::string& endpoint, CannedAnswer answer) {
  AnswerWith(method, endpoint, [answer = std::move(answer)](http::ResponseWriter& w, const http::Request&) {
    for (const auto& [name, value] : answer.headers) w.Header().Add(name, value);
    w.WriteHeader(answer.status);
    if (!answer.body.empty()) w.Write(answer.body);
  });
}

void FakePlatform::AnswerWith(const std::string& method, const std::string& endpoint, http::Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[{method, endpoint}] = std::move(handler);
}

std::vector<RecordedRequest> FakePlatform::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

RecordedRequest FakePlatform::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requests_.empty()) {
    // ADD_FAILURE marks the test as failed without stopping it, so the caller goes on with a blank
    // record.
    ADD_FAILURE() << "the fake platform received no request";
    return {};
  }
  return requests_.back();
}

std::size_t FakePlatform::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

void FakePlatform::serve(http::ResponseWriter& w, const http::Request& r) {
  // Without a query, find gives npos and substr keeps the whole target. "/api/job?status=open"
  // becomes "/api/job" here and the endpoint "/job" below; a path outside /api is looked up
  // unshortened.
  std::string path = r.target.substr(0, r.target.find('?'));
  std::string endpoint = path.starts_with(kBasePath) ? path.substr(kBasePath.size()) : path;
  http::Handler handler;
  {
    // The handler is copied out so that it runs without the lock. One that blocks, as a
    // HeldAnswer's does, would otherwise stall every other request and the test's own calls.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(RecordedRequest{r.method, r.target, r.headers, r.body, r.remoteAddr});
    // Requests with the same remoteAddr count as one connection.
    connections_.insert(r.remoteAddr);
    auto it = answers_.find({r.method, endpoint});
    if (it != answers_.end()) handler = it->second;
  }
  if (!handler) {
    http::Error(w, "no answer programmed for " + r.method + " " + endpoint, 404);
    return;
  }
  handler(w, r);
}

}  // namespace orvanta::testsupport
