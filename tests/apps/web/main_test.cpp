// The console program itself: its start-up log, the port-taken failure, the base-address
// rule, the open-file limit it raises, the loops it runs on the CPUs it may use and its
// orderly stop.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <boost/asio.hpp>
#include <boost/process.hpp>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/http/response_writer.h"
#include "internal/sys/cpus.h"
#include "internal/sys/open_files.h"
#include "tests/support/fake_platform.h"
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
// may use, two at least: its threads are the loops', the one that watches them, the one
// that takes stop signals and the one that frees large job search results.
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
  const std::size_t want = GetParam().loops + 3;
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

// ---------------------------------------------------------------------------
// The orderly stop, with the console in a network of its own

// inPrivateNetwork runs body on a thread of its own inside a new network namespace with
// loopback up, so that port 8080 is free there whatever the machine runs. Sockets that
// body makes, threads it starts and programs it runs belong to that network. Gives the
// reason when the namespace cannot be made here.
std::string inPrivateNetwork(const std::function<void()>& body) {
  std::string failure;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      failure = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    if (std::system("ip link set lo up") != 0) {
      failure = "cannot bring loopback up in the network namespace";
      return;
    }
    body();
  }).join();
  return failure;
}

// Gate holds the fake platform's answers until the test opens it (or a minute passes).
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    open_cv_.wait_for(lock, std::chrono::minutes(1), [&] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    open_cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable open_cv_;
  bool open_ = false;  // guarded by mu_
};

// StoppingConsole is the console program started against a fake platform whose session
// check waits for the test's gate, so that a signed-in page stays in flight at will.
class StoppingConsole {
 public:
  StoppingConsole() {
    platform.AnswerWith("GET", "/auth/validate",
                        [this](orvanta::http::ResponseWriter& w, const orvanta::http::Request&) {
                          {
                            std::lock_guard lock(mu_);
                            ++checks_;
                            checked_.notify_all();
                          }
                          gate.Wait();
                          w.WriteHeader(200);
                        });
    child_ =
        bp::child(std::string("/usr/bin/env"), bp::args(consoleCommand({"ORVANTA_API_BASE_URL=" + platform.baseURL()})),
                  bp::std_out > bp::null, bp::std_err > err_);
  }
  ~StoppingConsole() {
    gate.Open();
    if (child_.running()) {
      child_.terminate();
      child_.wait();
    }
  }

  // Started waits until the console answers.
  bool Started() {
    for (int i = 0; i < 200; ++i) {
      if (orvanta::testsupport::Send(8080, "GET", "/static/css/styles.css").status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // SignedInPage starts a dashboard request for a session the console has not seen: it
  // is in flight until the gate opens. It comes back once the platform holds the check.
  std::future<orvanta::testsupport::TestResponse> SignedInPage(orvanta::testsupport::TestConnection& connection) {
    std::size_t before = checksSoFar();
    auto answer = std::async(std::launch::async, [&connection] {
      return connection.Send("GET", "/", {{"Cookie", "PHPSESSID=stop-test-session"}});
    });
    std::unique_lock lock(mu_);
    checked_.wait_for(lock, std::chrono::seconds(10), [&] { return checks_ > before; });
    return answer;
  }
  void Signal(int number) { ::kill(child_.id(), number); }
  // Exit waits for the console to end and gives its exit status and standard error.
  ProgramRun Exit() {
    child_.wait();
    ProgramRun run;
    run.exitCode = child_.exit_code();
    for (std::string line; std::getline(err_, line);) run.err += line + "\n";
    return run;
  }

  orvanta::testsupport::FakePlatform platform;
  Gate gate;

 private:
  std::size_t checksSoFar() {
    std::lock_guard lock(mu_);
    return checks_;
  }

  std::mutex mu_;
  std::condition_variable checked_;
  std::size_t checks_ = 0;  // guarded by mu_
  bp::ipstream err_;
  bp::child child_;
};

// refusesConnections reports whether the console refuses connections within a few
// seconds. It only connects: a request would count among those the stop finished.
bool refusesConnections() {
  for (int i = 0; i < 100; ++i) {
    asio::io_context io;
    asio::ip::tcp::socket probe(io);
    boost::system::error_code ec;
    probe.connect({asio::ip::make_address_v4("127.0.0.1"), 8080}, ec);
    if (ec == asio::error::connection_refused) return true;
    probe.close(ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// lastLine gives the text of the last log line, without its time stamp.
std::string lastLine(const std::string& log) {
  std::size_t end = log.size() > 0 && log.back() == '\n' ? log.size() - 1 : log.size();
  std::size_t start = log.rfind('\n', end == 0 ? 0 : end - 1);
  std::string line =
      log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  return line.size() > 20 ? line.substr(20) : line;
}

// On SIGTERM the console takes no new connection and closes idle ones at once, answers
// the request in flight in full with "Connection: close", then ends with status 0 and a
// line that counts the finished requests.
TEST(ConsoleStopTest, SigtermFinishesRequestsInFlight) {
  std::string skipped = inPrivateNetwork([] {
    StoppingConsole console;
    ASSERT_TRUE(console.Started());
    orvanta::testsupport::TestConnection idle(8080);
    ASSERT_EQ(idle.Send("GET", "/static/css/styles.css").status, 200);
    orvanta::testsupport::TestConnection busy(8080);
    auto inFlight = console.SignedInPage(busy);

    console.Signal(SIGTERM);
    EXPECT_TRUE(idle.ClosedByServer());
    EXPECT_TRUE(refusesConnections());
    console.gate.Open();

    orvanta::testsupport::TestResponse page = inFlight.get();
    EXPECT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.headers.Value("Connection"), "close");
    EXPECT_EQ(page.headers.Value("Content-Length"), std::to_string(page.body.size()));
    EXPECT_NE(page.body.find("</html>"), std::string::npos);
    EXPECT_TRUE(busy.ClosedByServer());
    ProgramRun run = console.Exit();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lastLine(run.err), "Server stopped: 1 request finished") << run.err;
  });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// With nothing in flight, SIGINT (Ctrl-C) stops the console at once with status 0.
TEST(ConsoleStopTest, SigintWhenIdle) {
  std::string skipped = inPrivateNetwork([] {
    StoppingConsole console;
    ASSERT_TRUE(console.Started());
    orvanta::testsupport::TestConnection idle(8080);
    ASSERT_EQ(idle.Send("GET", "/login").status, 200);
    console.Signal(SIGINT);
    ProgramRun run = console.Exit();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lastLine(run.err), "Server stopped: 0 requests finished") << run.err;
    EXPECT_TRUE(idle.ClosedByServer());
  });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A second stop signal ends the console at once: the request in flight gets no answer,
// the status is 1 and the line says what was cut off.
TEST(ConsoleStopTest, SecondSignalEndsAtOnce) {
  std::string skipped = inPrivateNetwork([] {
    StoppingConsole console;
    ASSERT_TRUE(console.Started());
    orvanta::testsupport::TestConnection busy(8080);
    auto inFlight = console.SignedInPage(busy);
    console.Signal(SIGTERM);
    // Signals sent together may arrive as one.
    ASSERT_TRUE(refusesConnections());
    console.Signal(SIGTERM);
    ProgramRun run = console.Exit();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(lastLine(run.err), "Server stopped: 0 requests finished, 1 cut off at a second stop request") << run.err;
    EXPECT_EQ(inFlight.get().status, 0);
  });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A request still in flight 25 s after SIGTERM is cut off: the console ends with status 1
// and a line that says so.
TEST(ConsoleStopTest, WaitIsBounded) {
  std::string skipped = inPrivateNetwork([] {
    StoppingConsole console;
    ASSERT_TRUE(console.Started());
    orvanta::testsupport::TestConnection busy(8080);
    auto inFlight = console.SignedInPage(busy);
    console.Signal(SIGTERM);
    ProgramRun run = console.Exit();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(lastLine(run.err), "Server stopped: 0 requests finished, 1 cut off after 25 s") << run.err;
    EXPECT_EQ(inFlight.get().status, 0);
  });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
