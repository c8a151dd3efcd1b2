#pragma once
// PlatformClient is how sessions reach the Orvanta platform: the base address that every
// platform URL starts with, and the HTTP client whose connection pool carries the calls.
// Start-up makes one and hands it to whatever makes sessions; each Session keeps it alive,
// so the kept-alive connections, and the budget for decoding large answers, are shared
// between all users.

#include <memory>
#include <string>

#include "internal/api/answer_budget.h"
#include "internal/httpclient/client.h"

namespace orvanta::api {

class PlatformClient {
 public:
  // PlatformClient sends to baseURL, which ends without a slash (as ResolveAPIBaseURL gives
  // it), through pool; large answers decode within answerBudget bytes at once.
  PlatformClient(std::string baseURL, std::shared_ptr<httpclient::ConnectionPool> pool,
                 std::size_t answerBudget = kDefaultAnswerBudget);

  // BaseURL gives the address that endpoints ("/auth") are appended to.
  const std::string& BaseURL() const { return baseURL_; }
  // Client carries every platform call.
  const httpclient::Client& Client() const { return client_; }
  // DecodingBudget is what the answers being decoded share (see AnswerBudget).
  AnswerBudget& DecodingBudget() const { return *decodingBudget_; }

 private:
  std::string baseURL_;
  httpclient::Client client_;
  std::unique_ptr<AnswerBudget> decodingBudget_;
};

// NewPlatformClient gives a PlatformClient for baseURL with a connection pool of its own.
std::shared_ptr<const PlatformClient> NewPlatformClient(std::string baseURL,
                                                        std::size_t answerBudget = kDefaultAnswerBudget);

}  // namespace orvanta::api
