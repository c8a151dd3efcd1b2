/*
 * Derives salted PBKDF2 hashes from passwords and checks passwords against them, with salts and
 * hashes carried as hex text. MakeCredentials draws a salt through RandomHex and passes it to
 * HashPassword, which decodes it to bytes before deriving. CheckPassword repeats that derivation
 * with the stored salt and iteration count, so a change to either makes the old hash useless.
 */
#include "apps/sandbox/credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <vector>

#include "internal/text/ascii.h"

namespace orvanta::sandbox {
namespace {

std::string toHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0f];
  }
  return out;
}

// Gives nothing for an odd length or a character that is not a hex digit; empty text gives an
// empty list. "1f" becomes 1 * 16 + 15 = 31.
std::optional<std::vector<unsigned char>> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = ascii::HexValue(hex[i]);
    int lo = ascii::HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

constexpr int kHashBytes = 32;

}  // namespace

Result<std::string> RandomHex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A count of zero skips the random source and gives empty text.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    return Fail("random source failed");
  }
  return toHex(bytes.data(), bytes.size());
}

Result<std::string> HashPassword(std::string_view password, std::string_view saltHex, int iterations) {
  auto salt = fromHex(saltHex);
  if (!salt) return Fail("salt is not hex text");
  if (iterations < 1) return Fail("iteration count must be at least 1");
  unsigned char out[kHashBytes];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt->data(),
                        static_cast<int>(salt->size()), iterations, EVP_sha256(), kHashBytes, out) != 1) {
    return Fail("password hashing failed");
  }
  return toHex(out, kHashBytes);
}

Result<Credentials> MakeCredentials(std::string_view password, int iterations) {
  auto salt = RandomHex(16);
  if (!salt) return std::unexpected(salt.error());
  auto hash = HashPassword(password, *salt, iterations);
  if (!hash) return std::unexpected(hash.error());
  return Credentials{std::move(*salt), std::move(*hash), iterations};
}

bool CheckPassword(const Credentials& credentials, std::string_view password) {
  auto hash = HashPassword(password, credentials.salt, credentials.iterations);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  // A failed derivation counts as a mismatch. The texts are compared as they stand, so a stored
  // hash must be in lower-case hex, as toHex writes it.
  if (!hash || hash->size() != credentials.passwordHash.size()) return false;
  return CRYPTO_memcmp(hash->data(), credentials.passwordHash.data(), hash->size()) == 0;
}

}  // namespace orvanta::sandbox
