/*
 * Builds the platform client that sessions share: the constructor takes over the address and the
 * pool, and the factory supplies a fresh pool.
 */
#include "internal/api/platform_client.h"

#include <utility>

#include "internal/httpclient/connection_pool.h"

namespace orvanta::api {

PlatformClient::PlatformClient(std::string baseURL, std::shared_ptr<httpclient::ConnectionPool> pool,
                               std::size_t answerBudget)
    : baseURL_(std::move(baseURL)),
      client_(std::move(pool)),
      decodingBudget_(std::make_unique<AnswerBudget>(answerBudget)) {}

std::shared_ptr<const PlatformClient> NewPlatformClient(std::string baseURL, std::size_t answerBudget) {
  return std::make_shared<const PlatformClient>(std::move(baseURL), std::make_shared<httpclient::ConnectionPool>(),
                                                answerBudget);
}

}  // namespace orvanta::api
