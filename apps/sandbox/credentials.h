#pragma once
// Password checking and session ids for the sandbox platform. Passwords are never kept:
// each account holds a random salt and a PBKDF2-HMAC-SHA256 hash of its password, and
// session ids come from the system's cryptographic random source.

#include <string>
#include <string_view>

#include "internal/errors/error.h"

namespace orvanta::sandbox {

// Credentials is what an account stores in place of its password (hex texts).
struct Credentials {
  std::string salt;
  std::string passwordHash;
  int iterations = 0;
};

// RandomHex gives count random bytes from the cryptographic random source, as lower-case hex.
Result<std::string> RandomHex(std::size_t count);

// HashPassword derives the hex hash of password with the hex salt and the iteration count.
// Fails for a salt that is not hex or a count below one.
Result<std::string> HashPassword(std::string_view password, std::string_view saltHex, int iterations);

// MakeCredentials stores password under a fresh random salt.
Result<Credentials> MakeCredentials(std::string_view password, int iterations);

// CheckPassword reports whether password matches; the hashes are compared in constant time.
bool CheckPassword(const Credentials& credentials, std::string_view password);

}  // namespace orvanta::sandbox
