#include "internal/api/platform_client.h"

#include <utility>

#include "internal/httpclient/connection_pool.h"

namespace orvanta::api {

PlatformClient::PlatformClient(std::string baseURL, std::shared_ptr<httpclient::ConnectionPool> pool)
    : baseURL_(std::move(baseURL)), client_(std::move(pool)) {}

std::shared_ptr<const PlatformClient> NewPlatformClient(std::string baseURL) {
  return std::make_shared<const PlatformClient>(std::move(baseURL), std::make_shared<httpclient::ConnectionPool>());
}

}  // namespace orvanta::api
