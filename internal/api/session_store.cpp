/*
 * Keeps the map from session id to Session behind a reader/writer lock: lookups share it, while
 * storing and deleting hold it alone.
 */
#include "internal/api/session_store.h"

#include <mutex>

namespace orvanta::api {

void SessionStore::Set(const std::string& sessionID, std::shared_ptr<Session> session) {
  std::shared_ptr<Session> replaced;
  {
    std::unique_lock lock(mu_);
    auto& slot = sessions_[sessionID];
    // The replaced Session is released after the lock, in case this was its last holder.
    replaced = std::move(slot);
    slot = std::move(session);
  }
}

std::shared_ptr<Session> SessionStore::Get(std::string_view sessionID) const {
  std::shared_lock lock(mu_);
  auto it = sessions_.find(sessionID);
  // The pointer is copied under the shared lock, so the caller co-owns the Session even if Delete
  // runs right after.
  return it == sessions_.end() ? nullptr : it->second;
}

void SessionStore::Delete(std::string_view sessionID) {
  std::shared_ptr<Session> removed;
  {
    std::unique_lock lock(mu_);
    auto it = sessions_.find(sessionID);
    if (it == sessions_.end()) return;
    // Moving the pointer out first leaves erase nothing to destroy; the Session is released once
    // the lock is gone.
    removed = std::move(it->second);
    sessions_.erase(it);
  }
}

std::unique_ptr<SessionStore> NewSessionStore() { return std::make_unique<SessionStore>(); }

}  // namespace orvanta::api
