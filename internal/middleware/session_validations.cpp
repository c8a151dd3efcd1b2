/*
 * Confirms session ids with the platform, one call per id at a time. Validate decides under mu_
 * whether a request is refused, answered from the store, joined to a running Flight or made the
 * leader of a new one. The leader calls ask with mu_ released, then passes the outcome to its
 * followers through the shared Flight. Leader and followers both count in waiting_ against the
 * bound.
 */
#include "internal/middleware/session_validations.h"

#include <utility>

#include "internal/api/api.h"
#include "internal/log/logger.h"

namespace orvanta::middleware {

SessionValidations::SessionValidations(api::SessionStore& sessions, std::shared_ptr<const api::PlatformClient> platform,
                                       std::size_t maxWaiting, std::function<Clock::time_point()> now)
    : sessions_(sessions), platform_(std::move(platform)), maxWaiting_(maxWaiting), now_(std::move(now)) {}

std::shared_ptr<api::Session> SessionValidations::Validate(const std::string& id) {
  std::shared_ptr<Flight> flight;
  bool leads = false;
  std::size_t toLog = 0;
  {
    std::lock_guard lock(mu_);
    if (waiting_ >= maxWaiting_) {
      ++refusedUnlogged_;
      toLog = takeRefusalLine();
    } else {
      // A flight that ended since the gate looked has stored its Session.
      if (std::shared_ptr<api::Session> stored = sessions_.Get(id)) return stored;
      if (auto it = flights_.find(id); it != flights_.end()) {
        flight = it->second;
      } else {
        flight = std::make_shared<Flight>();
        flights_.emplace(id, flight);
        leads = true;
      }
      // Counted under the same lock as the check above, so simultaneous arrivals cannot overshoot
      // the bound; leader and followers each give their place back once.
      ++waiting_;
      toLog = takeRefusalLine();
    }
  }
  if (toLog != 0) logRefusals(toLog);
  if (!flight) return nullptr;

  if (!leads) {
    std::unique_lock lock(mu_);
    // The predicate covers spurious wakeups and a flight that landed before this lock was taken.
    flight->finished.wait(lock, [&] { return flight->done; });
    --waiting_;
    return flight->admitted;
  }

  std::shared_ptr<api::Session> admitted;
  {
    // The flight ends on every path, a throwing platform call included, so that no
    // request waits for it for ever.
    struct Landing {
      SessionValidations& self;
      const std::string& id;
      Flight& flight;
      std::shared_ptr<api::Session>& admitted;
      // When ask throws, admitted is still null, so followers get nullptr while the exception goes
      // on to the leader's caller. The followers' own pointers keep the Flight alive after the
      // erase.
      ~Landing() {
        {
          std::lock_guard lock(self.mu_);
          self.flights_.erase(id);
          flight.admitted = admitted;
          flight.done = true;
          --self.waiting_;
        }
        flight.finished.notify_all();
      }
    } landing{*this, id, *flight, admitted};
    admitted = ask(id);
  }
  // The end of a flood may have left refusals unlogged.
  logRefusalsDue();
  return admitted;
}

std::size_t SessionValidations::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

std::shared_ptr<api::Session> SessionValidations::ask(const std::string& id) const {
  std::shared_ptr<api::Session> session = api::NewSession(platform_);
  session->SetCookie("PHPSESSID=" + id);
  if (!session->ValidateSession()) return nullptr;
  // Stored before the flight ends, so that a request arriving after it finds the Session.
  sessions_.Set(id, session);
  return session;
}

std::size_t SessionValidations::takeRefusalLine() {
  if (refusedUnlogged_ == 0) return 0;
  const Clock::time_point now = now_();
  // With a first refusal at 0 s, five more by 9 s and one at 10 s, the first gives 1, the five
  // give 0 and the last gives 6.
  if (lastLine_ && now - *lastLine_ < kRefusalLogEvery) return 0;
  lastLine_ = now;
  return std::exchange(refusedUnlogged_, 0);
}

void SessionValidations::logRefusalsDue() {
  std::size_t toLog = 0;
  {
    std::lock_guard lock(mu_);
    toLog = takeRefusalLine();
  }
  if (toLog != 0) logRefusals(toLog);
}

void SessionValidations::logRefusals(std::size_t count) const {
  log::Printf(
      "Session validations refused: {} since the last such line, {} already waiting for the platform; "
      "those requests were sent to /login",
      count, maxWaiting_);
}

}  // namespace orvanta::middleware
