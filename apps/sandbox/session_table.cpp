/*
 * Maps random session ids to e-mail addresses under one lock, which lookups share and opening or
 * closing takes alone.
 */
#include "apps/sandbox/session_table.h"

#include <mutex>

#include "apps/sandbox/credentials.h"

namespace orvanta::sandbox {

Result<std::string> SessionTable::Open(std::string email) {
  // Drawn before locking, so the random source holds up no other request; on failure nothing is
  // stored.
  auto id = RandomHex(32);
  if (!id) return id;
  std::unique_lock lock(mutex_);
  emailBySession_.insert_or_assign(*id, std::move(email));
  return id;
}

std::optional<std::string> SessionTable::Find(std::string_view id) const {
  std::shared_lock lock(mutex_);
  auto it = emailBySession_.find(id);
  if (it == emailBySession_.end()) return std::nullopt;
  return it->second;
}

bool SessionTable::Close(std::string_view id) {
  std::unique_lock lock(mutex_);
  auto it = emailBySession_.find(id);
  if (it == emailBySession_.end()) return false;
  emailBySession_.erase(it);
  return true;
}

}  // namespace orvanta::sandbox
