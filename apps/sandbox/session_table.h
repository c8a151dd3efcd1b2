#pragma once
// SessionTable holds the platform's live sign-in sessions: a random id for each, mapped to
// the signed-in account's e-mail address. Sessions last until they are ended; the table is
// safe to use from every request thread at once.

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "internal/errors/error.h"

namespace orvanta::sandbox {

class SessionTable {
 public:
  // Open starts a session for email and gives its id: 32 random bytes as hex, which is a
  // valid cookie value. Fails only when the random source does.
  Result<std::string> Open(std::string email);
  // Find gives the e-mail address of the live session id, or nothing.
  std::optional<std::string> Find(std::string_view id) const;
  // Close ends the session id; false when it was not live.
  bool Close(std::string_view id);

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::string, std::less<>> emailBySession_;
};

}  // namespace orvanta::sandbox
