#pragma once
// PlatformClient is how sessions reach the Orvanta platform: the base address that every
// platform URL starts with, and the HTTP client whose connection pool carries the calls.
// Start-up makes one and hands it to whatever makes sessions; each Session keeps it alive,
// so the kept-alive connections are shared between all users.

#include <memory>
#include <string>

#include "internal/httpclient/client.h"

namespace orvanta::api {

class PlatformClient {
 public:
  // PlatformClient sends to baseURL, which ends without a slash (as ResolveAPIBaseURL gives
  // it), through pool.
  PlatformClient(std::string baseURL, std::shared_ptr<httpclient::ConnectionPool> pool);

  // BaseURL gives the address that endpoints ("/auth") are appended to.
  const std::string& BaseURL() const { return baseURL_; }
  // Client carries every platform call.
  const httpclient::Client& Client() const { return client_; }

 private:
  std::string baseURL_;
  httpclient::Client client_;
};

// NewPlatformClient gives a PlatformClient for baseURL with a connection pool of its own.
std::shared_ptr<const PlatformClient> NewPlatformClient(std::string baseURL);

}  // namespace orvanta::api
