#pragma once
// SessionValidations asks the platform about the session ids that the gate's store does
// not hold, within bounds that an unauthenticated client cannot push:
//
//   - Requests that wait for the same id share one platform call.
//   - At most maxWaiting requests wait for a validation at once. Each of them holds a
//     server thread, and each distinct id among them one platform connection, so these
//     are bounded too. A request beyond that is refused at once, as an id the platform
//     refuses is, and holds nothing while the others wait.
//   - Refusals are logged as one line at most every kRefusalLogEvery, counting those
//     since the previous line. The line is written by the first validation or refusal
//     after that time, so the count of a flood's last seconds comes with the next one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/api/session_store.h"

namespace orvanta::api {
class PlatformClient;
class Session;
}  // namespace orvanta::api

namespace orvanta::middleware {

class SessionValidations {
 public:
  using Clock = std::chrono::steady_clock;

  // kMaxWaiting is the console's bound on requests waiting for a validation at once.
  static constexpr std::size_t kMaxWaiting = 64;
  // kRefusalLogEvery is the shortest time between two log lines about refusals.
  static constexpr std::chrono::seconds kRefusalLogEvery{10};

  // SessionValidations asks through platform and stores what the platform confirms in
  // sessions, which must outlive it. now is the clock of the log lines' spacing.
  SessionValidations(api::SessionStore& sessions, std::shared_ptr<const api::PlatformClient> platform,
                     std::size_t maxWaiting = kMaxWaiting, std::function<Clock::time_point()> now = Clock::now);
  SessionValidations(const SessionValidations&) = delete;
  SessionValidations& operator=(const SessionValidations&) = delete;

  // Validate gives the Session for id once the platform has confirmed it (it is then in
  // the store), or the one the store gained meanwhile; nullptr when the platform refused
  // the id or could not be asked, and at once when maxWaiting requests already wait.
  std::shared_ptr<api::Session> Validate(const std::string& id);

  // Waiting gives the number of requests waiting for a validation now.
  std::size_t Waiting() const;

 private:
  // Flight is one platform call and the requests waiting for its outcome.
  struct Flight {
    bool done = false;                       // guarded by mu_
    std::shared_ptr<api::Session> admitted;  // guarded by mu_; set with done
    std::condition_variable finished;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // ask makes a Session for id and asks the platform about it; nullptr when refused.
  std::shared_ptr<api::Session> ask(const std::string& id) const;
  // takeRefusalLine gives the refusal count to log now, or 0; mu_ is held.
  std::size_t takeRefusalLine();
  // logRefusalsDue writes the refusal line when one is due; mu_ is not held.
  void logRefusalsDue();
  void logRefusals(std::size_t count) const;

  api::SessionStore& sessions_;
  const std::shared_ptr<const api::PlatformClient> platform_;
  const std::size_t maxWaiting_;
  const std::function<Clock::time_point()> now_;

  // mu_ guards what follows; it is never held across a platform call or a log write.
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Flight>, Hash, std::equal_to<>> flights_;
  std::size_t waiting_ = 0;
  // refusedUnlogged counts the refusals since the last log line, written at lastLine.
  std::size_t refusedUnlogged_ = 0;
  std::optional<Clock::time_point> lastLine_;
};

}  // namespace orvanta::middleware
