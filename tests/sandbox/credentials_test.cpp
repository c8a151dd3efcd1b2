#include "apps/sandbox/credentials.h"

#include <gtest/gtest.h>

#include <set>

namespace orvanta::sandbox {
namespace {

// The hash is standard PBKDF2-HMAC-SHA256, so data files made by other tools agree with it
// (RFC 7914 test vector: "passwd", salt "salt", one round).
TEST(CredentialsTest, HashIsPbkdf2Sha256) {
  auto hash = HashPassword("passwd", "73616c74", 1);
  ASSERT_TRUE(hash) << hash.error().message;
  EXPECT_EQ(*hash, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

// A stored password is accepted exactly, and neither a near miss nor another salt passes.
TEST(CredentialsTest, ChecksOnlyTheRightPassword) {
  auto stored = MakeCredentials("correct horse", 10);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->salt.size(), 32u);
  EXPECT_TRUE(CheckPassword(*stored, "correct horse"));
  EXPECT_FALSE(CheckPassword(*stored, "correct horse "));
  EXPECT_FALSE(CheckPassword(*stored, "Correct horse"));
  EXPECT_FALSE(CheckPassword(*stored, ""));
  Credentials otherSalt = *stored;
  // Another first digit, whatever the random salt began with.
  otherSalt.salt[0] = otherSalt.salt[0] == '0' ? '1' : '0';
  EXPECT_FALSE(CheckPassword(otherSalt, "correct horse"));
}

// Broken stored credentials never let anyone in.
TEST(CredentialsTest, BrokenCredentialsRefuse) {
  EXPECT_FALSE(CheckPassword({"zz", "00", 1}, "x"));
  EXPECT_FALSE(CheckPassword({"00", "00", 0}, "x"));
  EXPECT_FALSE(CheckPassword({}, ""));
  EXPECT_FALSE(HashPassword("x", "abc", 1));
}

// Random ids are hex of the asked length and do not repeat.
TEST(CredentialsTest, RandomHexIsFreshHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = RandomHex(32);
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 64u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(seen.insert(*id).second);
  }
}

}  // namespace
}  // namespace orvanta::sandbox
