#pragma once
// Session is one signed-in user's standing with the Orvanta platform: the platform client
// that carries that user's calls, the cookie text sent with every call, and the time of
// creation or of the last successful validation. Every platform call goes through a
// Session; the operations below are its whole surface.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/jobs.h"
#include "internal/api/platform_client.h"
#include "internal/errors/error.h"
#include "internal/http/url.h"
#include "internal/httpclient/client.h"
#include "internal/value/value.h"

namespace orvanta::api {

class Session {
 public:
  using Clock = std::chrono::system_clock;

  // Session sends through platform, starting with an empty Cookie and LastAccessed set
  // to now; NewSession makes one.
  explicit Session(std::shared_ptr<const PlatformClient> platform);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Client carries every platform call of this session.
  const httpclient::Client& Client() const { return platform_->Client(); }

  // Cookie gives the text sent as the Cookie header of every platform call. It may be
  // read while another thread replaces it (Logout), so it is handed out as a copy.
  std::string Cookie() const;
  void SetCookie(std::string cookie);

  // LastAccessed gives the time of creation or of the last successful ValidateSession.
  Clock::time_point LastAccessed() const;

  // DoRequest sends method to the platform's base address followed by endpoint, which
  // the caller has encoded, with the Cookie header and Content-Type: application/json. It
  // first writes the URL and a line feed to standard output. Any status is an answer.
  Result<httpclient::Response> DoRequest(std::string_view method, std::string_view endpoint,
                                         std::optional<std::string> body) const;

  // Login signs in with POST /auth and keeps the platform's PHPSESSID cookie in Cookie.
  Status Login(std::string_view email, std::string_view password);
  // Logout ends the platform session with DELETE /auth and empties Cookie.
  Status Logout();
  // ValidateSession asks the platform whether the cookie still holds a session and
  // sets LastAccessed when it does. It writes nothing to standard output.
  Status ValidateSession();

  // GetInvoice fetches an invoice by number (identifier starting with an ASCII letter)
  // or by platform id; nullopt when nothing was found. The ids "." and ".." are nothing
  // found without a platform call.
  Result<std::optional<Value>> GetInvoice(std::string_view identifier) const;

  // SearchJobs asks for the jobs that match filters (GET /job?filters). It logs the whole
  // answer as "Raw API Response: ..." whatever its status, and then, once the answer has
  // decoded, the jobs as "Parsed Data: ..." ("%+v"); both lines are out when it returns.
  Result<std::vector<Job>> SearchJobs(const http::Values& filters) const;
  // GetAttachmentsForJob gives the platform's whole answer about a job's paperwork.
  Result<Value> GetAttachmentsForJob(std::string_view jobID) const;
  // DeleteAttachment removes one attachment.
  Status DeleteAttachment(std::string_view attachmentID) const;
  // GetDeficiencyInfoForJob gives the deficiencies recorded for a job, one data map each.
  Result<std::vector<Value>> GetDeficiencyInfoForJob(std::string_view jobID) const;

 private:
  const std::shared_ptr<const PlatformClient> platform_;
  // mutex_ guards cookie_ and lastAccessed_, which requests of one browser read while
  // sign-out or validation write them.
  mutable std::mutex mutex_;
  std::string cookie_;
  Clock::time_point lastAccessed_;
};

// NewSession gives a new Session that sends through platform: an empty Cookie,
// LastAccessed now.
std::shared_ptr<Session> NewSession(std::shared_ptr<const PlatformClient> platform);

// ResponseFailure builds "prefix: STATUS LINE, response: BODY", the message of an
// operation that got an unexpected status, and keeps that status in the error.
Error ResponseFailure(std::string_view prefix, const httpclient::Response& response);

}  // namespace orvanta::api
