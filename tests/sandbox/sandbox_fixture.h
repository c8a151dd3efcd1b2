#pragma once
// Shared set-up for tests that run the sandbox platform in-process on a loopback server:
// the repository's seed data with every account's password replaced by a test password.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/sandbox/dataset.h"
#include "apps/sandbox/platform.h"
#include "tests/support/test_server.h"

namespace orvanta::sandbox::testing {

inline constexpr const char* kSeedFile = "apps/sandbox/data/seed.json";
inline constexpr const char* kTestPassword = "test-password";

// SeedWithTestPasswords gives the seed data set, read once per test program, in which every
// account takes kTestPassword. One hashing round keeps sign-ins quick.
inline Dataset SeedWithTestPasswords() {
  static const Dataset seed = [] {
    auto data = LoadDataset(kSeedFile);
    if (!data) {
      ADD_FAILURE() << data.error().message;
      return Dataset{};
    }
    for (User& user : data->users) {
      auto credentials = MakeCredentials(kTestPassword, 1);
      if (!credentials) ADD_FAILURE() << credentials.error().message;
      user.credentials = *credentials;
    }
    return std::move(*data);
  }();
  return seed;
}

// RunningPlatform is a Platform serving on a free loopback port for one test.
struct RunningPlatform {
  explicit RunningPlatform(Dataset data, FaultOptions faults = {})
      : platform(std::make_unique<Platform>(std::move(data), faults)),
        server(std::make_unique<testsupport::TestServer>(platform->MakeHandler())) {}
  ~RunningPlatform() { server.reset(); }

  std::uint16_t port() const { return server->port(); }
  // apiURL gives "http://127.0.0.1:PORT/api".
  std::string apiURL() const { return server->url() + "/api"; }

  std::unique_ptr<Platform> platform;
  std::unique_ptr<testsupport::TestServer> server;
};

}  // namespace orvanta::sandbox::testing
