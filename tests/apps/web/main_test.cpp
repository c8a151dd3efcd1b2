// The console program itself: its start-up log, the port-taken failure, the base-address
// rule, the open-file limit it raises and the loops it runs on the CPUs it may use.

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/process.hpp>

#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/sys/cpus.h"
#include "internal/sys/open_files.h"
#include "tests/support/test_client.h"

namespace {

namespace bp = boost::process;
namespace asio = boost::asio;

struct ProgramRun {
  int exitCode = -1;
  std::string err;
};

// consoleCommand runs the console through env(1) with the given environment changes
// ("NAME=value" or "-u NAME"): Boost.Process's own environment editing reads out of
// bounds in this Boost version, which AddressSanitizer reports.
std::vector<std::string> consoleCommand(std::vector<std::string> envChanges) {
  envChanges.push_back(ORVANTA_WEB_BINARY);
  return envChanges;
}

// runUntilExit runs the console with envChanges and gives its exit status and standard error.
ProgramRun runUntilExit(std::vector<std::string> envChanges) {
  bp::ipstream err;
  bp::child c(std::string("/usr/bin/env"), bp::args(consoleCommand(std::move(envChanges))), bp::std_out > bp::null,
              bp::std_err > err);
  ProgramRun run;
  for (std::string line; std::getline(err, line);) run.err += line + "\n";
  c.wait();
  run.exitCode = c.exit_code();
  return run;
}

// portFree reports whether the console could listen on 8080. Like the console, it lets
// connections of an earlier test linger there in TIME_WAIT.
bool portFree() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io);
  boost::system::error_code ec;
  a.open(asio::ip::tcp::v4(), ec);
  a.set_option(asio::socket_base::reuse_address(true), ec);
  a.bind({asio::ip::address_v4::any(), 8080}, ec);
  return !ec;
}

// Start-up parses the twelve templates in order, says it starts, and then serves :8080.
TEST(ConsoleProgramTest, StartsAndServes) {
  if (!portFree()) GTEST_SKIP() << "port 8080 is in use on this machine";
  bp::ipstream err;
  bp::child c(std::string("/usr/bin/env"), bp::args(consoleCommand({"-u", "ORVANTA_API_BASE_URL"})),
              bp::std_out > bp::null, bp::std_err > err);

  std::vector<std::string> lines;
  for (std::string line; lines.size() < 13 && std::getline(err, line);) lines.push_back(line.substr(20));
  const std::vector<std::string> want = {
      "Parsing template: templates/dashboard.html",
      "Parsing template: templates/layout.html",
      "Parsing template: templates/login.html",
      "Parsing template: templates/partials/admin.html",
      "Parsing template: templates/partials/assets.html",
      "Parsing template: templates/partials/companies.html",
      "Parsing template: templates/partials/document_upload.html",
      "Parsing template: templates/partials/invoice_search.html",
      "Parsing template: templates/partials/invoice_search_results.html",
      "Parsing template: templates/partials/job_search_inputs.html",
      "Parsing template: templates/partials/job_search_results.html",
      "Parsing template: templates/partials/jobs.html",
      "Server starting on :8080",
  };
  EXPECT_EQ(lines, want);

  orvanta::testsupport::TestResponse res;
  for (int i = 0; i < 100 && res.status == 0; ++i) {
    res = orvanta::testsupport::Send(8080, "GET", "/static/css/styles.css");
    if (res.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(res.status, 200);
  c.terminate();
  c.wait();
}

// With port 8080 taken, the program says it starts, logs the listener's error and ends with 1.
TEST(ConsoleProgramTest, PortTaken) {
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io);
  boost::system::error_code ec;
  holder.open(asio::ip::tcp::v4(), ec);
  // Connections of an earlier test may linger on the port in TIME_WAIT; they must not
  // stop this test from holding it. A second listener still cannot bind it.
  holder.set_option(asio::socket_base::reuse_address(true), ec);
  holder.bind({asio::ip::address_v4::any(), 8080}, ec);
  if (ec) GTEST_SKIP() << "port 8080 is in use on this machine";
  holder.listen();

  ProgramRun run = runUntilExit({"-u", "ORVANTA_API_BASE_URL"});
  EXPECT_EQ(run.exitCode, 1);
  auto starting = run.err.find("Server starting on :8080\n");
  ASSERT_NE(starting, std::string::npos) << run.err;
  std::string rest = run.err.substr(starting + std::string("Server starting on :8080\n").size());
  EXPECT_NE(rest.find("8080"), std::string::npos) << rest;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
}

// A base address that breaks the rule stops start-up with a line that says why.
TEST(ConsoleProgramTest, RefusesPlainHTTPToOtherHosts) {
  ProgramRun run = runUntilExit({"ORVANTA_API_BASE_URL=http://example.com/api"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("ORVANTA_API_BASE_URL"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Server starting"), std::string::npos);
}

// Started with a soft limit of 256 open files, the console holds a thousand kept-alive
// browser connections and still answers a new browser: it raised the limit to the hard one.
TEST(ConsoleProgramTest, HoldsAThousandBrowsersFromALowOpenFileLimit) {
  constexpr int kBrowsers = 1000;
  if (!portFree()) GTEST_SKIP() << "port 8080 is in use on this machine";
  // The test's own client takes a few descriptors per connection.
  orvanta::Result<orvanta::sys::OpenFileLimit> own = orvanta::sys::RaiseOpenFileLimit();
  ASSERT_TRUE(own) << own.error().message;
  if (own->soft < 5 * kBrowsers) GTEST_SKIP() << "the hard limit on open files is only " << own->hard;

  std::vector<std::string> command = {"--nofile=256:", "/usr/bin/env"};
  for (std::string& arg : consoleCommand({"-u", "ORVANTA_API_BASE_URL"})) command.push_back(std::move(arg));
  bp::child c(std::string("/usr/bin/prlimit"), bp::args(command), bp::std_out > bp::null, bp::std_err > bp::null);

  orvanta::testsupport::TestResponse first;
  for (int i = 0; i < 100 && first.status == 0; ++i) {
    first = orvanta::testsupport::Send(8080, "GET", "/login");
    if (first.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(first.status, 200) << first.error;

  std::vector<std::unique_ptr<orvanta::testsupport::TestConnection>> browsers;
  for (int i = 0; i < kBrowsers; ++i) {
    browsers.push_back(std::make_unique<orvanta::testsupport::TestConnection>(8080));
    orvanta::testsupport::TestResponse res = browsers.back()->Send("GET", "/login");
    ASSERT_EQ(res.status, 200) << "browser " << i << ": " << res.error;
  }
  orvanta::testsupport::TestResponse newcomer = orvanta::testsupport::Send(8080, "GET", "/login");
  EXPECT_EQ(newcomer.status, 200) << newcomer.error;
  // Every connection is still open and served.
  for (int i = 0; i < kBrowsers; ++i) {
    orvanta::testsupport::TestResponse res = browsers[i]->Send("GET", "/login");
    ASSERT_EQ(res.status, 200) << "browser " << i << " again: " << res.error;
  }
  c.terminate();
  c.wait();
}

#if defined(__linux__)
struct PinnedCase {
  std::string name;
  std::size_t cpus;
  std::size_t loops;
};

class ConsolePinnedTest : public ::testing::TestWithParam<PinnedCase> {};

// Pinned to a few CPUs of a larger machine, the console runs one event loop per CPU it
// may use, two at least: its threads are the loops' and the one that watches them.
TEST_P(ConsolePinnedTest, RunsALoopPerUsableCpu) {
  // The console of the case before may take a moment to let go of the port.
  for (int i = 0; i < 40 && !portFree(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!portFree()) GTEST_SKIP() << "port 8080 is in use on this machine";
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::string cpuList;
  std::size_t picked = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && picked < GetParam().cpus; ++cpu) {
    if (!CPU_ISSET(cpu, &own)) continue;
    cpuList += (picked++ == 0 ? "" : ",") + std::to_string(cpu);
  }
  if (picked < GetParam().cpus) GTEST_SKIP() << "this process may use only " << picked << " CPUs";
  if (orvanta::sys::UsableCpus() < picked) GTEST_SKIP() << "a CPU quota caps this process below its CPUs";

  std::vector<std::string> command = {"-c", cpuList, "/usr/bin/env"};
  for (std::string& arg : consoleCommand({"-u", "ORVANTA_API_BASE_URL"})) command.push_back(std::move(arg));
  bp::child c(std::string("/usr/bin/taskset"), bp::args(command), bp::std_out > bp::null, bp::std_err > bp::null);
  orvanta::testsupport::TestResponse res;
  for (int i = 0; i < 100 && res.status == 0; ++i) {
    res = orvanta::testsupport::Send(8080, "GET", "/static/css/styles.css");
    if (res.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(res.status, 200) << res.error;

  // The watch thread may start just after the first answer.
  const std::string tasks = "/proc/" + std::to_string(c.id()) + "/task";
  const std::size_t want = GetParam().loops + 1;
  std::size_t threads = 0;
  for (int i = 0; i < 40 && threads != want; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tasks)) ++threads;
  }
  EXPECT_EQ(threads, want) << "pinned to CPUs " << cpuList;
  c.terminate();
  c.wait();
}

INSTANTIATE_TEST_SUITE_P(Cpus, ConsolePinnedTest,
                         ::testing::Values(PinnedCase{"One", 1, 2}, PinnedCase{"Two", 2, 2}, PinnedCase{"Three", 3, 3}),
                         [](const auto& info) { return info.param.name; });
#endif

}  // namespace
