#pragma once
// SessionStore maps a web session id (the platform's session id, which is also the
// browser's PHPSESSID cookie value) to the signed-in user's Session. It has no expiry
// and no size limit; an entry leaves only through Delete. The stored Sessions are
// shared: a request that got one keeps it alive after the entry is removed.

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvanta::api {

class Session;

class SessionStore {
 public:
  // Set stores session under sessionID, replacing any entry with that id.
  void Set(const std::string& sessionID, std::shared_ptr<Session> session);
  // Get gives the stored Session, or nullptr when the id is not held.
  std::shared_ptr<Session> Get(std::string_view sessionID) const;
  // Delete removes the entry; an absent id is no error.
  void Delete(std::string_view sessionID);

 private:
  // Transparent hashing lets Get and Delete look up a string_view without a copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // mu_ guards sessions_ and nothing else; it is held for one map operation at a time,
  // never across a platform call.
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Session>, Hash, std::equal_to<>> sessions_;
};

// NewSessionStore makes an empty store.
std::unique_ptr<SessionStore> NewSessionStore();

}  // namespace orvanta::api
