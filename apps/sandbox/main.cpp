// orvanta-sandbox: a stand-in for the Orvanta platform's REST API, for developing and
// trying the console without the real platform. Listens on 127.0.0.1 only.

#include <fmt/format.h>

#include <cstdlib>  // defines __GLIBC__ when the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>
#include <string_view>
#include <vector>

#include "apps/sandbox/dataset.h"
#include "apps/sandbox/options.h"
#include "apps/sandbox/platform.h"
#include "internal/http/server.h"
#include "internal/log/logger.h"

using namespace orvanta;

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Job lists of tens of megabytes (--synthetic-jobs) are built for each request. Keeping
  // such buffers in the heap, instead of mapping and faulting in fresh pages every time,
  // keeps the platform's answer at the cost of its work, which is what the console's
  // benchmarks compare against.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = sandbox::ParseSandboxOptions(args);
  if (!options) {
    log::Printf("orvanta-sandbox: {} (see --help)", options.error().message);
    return 2;
  }
  if (options->help) {
    log::Debug(sandbox::kSandboxUsage);
    return 0;
  }

  const std::string dataFile = options->dataFile.empty() ? ORVANTA_SANDBOX_SEED : options->dataFile;
  auto data = sandbox::LoadDataset(dataFile);
  if (!data) log::Fatal(fmt::format("Cannot load the data set: {}", data.error().message));
  if (auto ok = sandbox::AddSyntheticJobs(*data, options->syntheticJobs); !ok) {
    log::Fatal(fmt::format("Cannot add synthetic jobs: {}", ok.error().message));
  }
  log::Printf("Loaded {}: {} users, {} invoices, {} jobs", dataFile, data->users.size(), data->invoices.size(),
              data->jobs.size());

  sandbox::Platform platform(std::move(*data), options->faults);
  http::Server server(platform.MakeHandler());
  if (auto ok = server.Listen(fmt::format("127.0.0.1:{}", options->port)); !ok) {
    log::Fatal(fmt::format("Cannot listen on 127.0.0.1:{}: {}", options->port, ok.error().message));
  }
  log::Printf("Sandbox platform listening on http://127.0.0.1:{}/api", server.Port());
  // Scripts that asked for any free port read the chosen one from standard output.
  if (options->port == 0) log::Debug(fmt::format("{}\n", server.Port()));
  if (auto ok = server.Serve(); !ok) log::Fatal(fmt::format("Serving failed: {}", ok.error().message));
  return 0;
}
