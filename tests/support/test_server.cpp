/*
 * Binds the server before starting its serving thread and undoes this on destruction, reporting
 * failures through gtest.
 */
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

namespace orvanta::testsupport {

TestServer::TestServer(http::Handler handler, http::ServerOptions options, std::string host)
    : host_(std::move(host)), server_(std::make_unique<http::Server>(std::move(handler), options)) {
  auto listening = server_->Listen(host_ + ":0");
  if (!listening) {
    ADD_FAILURE() << "test server cannot listen: " << listening.error().message;
    return;
  }
  port_ = server_->Port();
  serving_ = std::thread([this] {
    auto served = server_->Serve();
    if (!served) ADD_FAILURE() << "test server stopped serving: " << served.error().message;
  });
}

TestServer::~TestServer() {
  // Shutdown comes first because join waits for Serve to return; after a failed Listen there is no
  // thread to join.
  server_->Shutdown();
  if (serving_.joinable()) serving_.join();
}

}  // namespace orvanta::testsupport
