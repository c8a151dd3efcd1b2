/*
 * Makes and configures two network namespaces from short-lived threads, because unshare and setns
 * move only the thread that calls them. Make creates both namespaces, keeps a descriptor of each,
 * and then sets up the link with ip commands through Run, which enters a side on a new thread and
 * starts a shell there.
 */
#include "tests/support/linked_namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace orvanta::testsupport {
namespace {

// Call this directly after the failing call, before anything else can change errno.
std::unexpected<Error> systemFailure(const std::string& what) { return Fail(what + ": " + std::strerror(errno)); }

// newNamespace makes a network namespace on a thread of its own, so that no thread of
// the test moves, and gives a descriptor that keeps it alive.
Result<int> newNamespace() {
  Result<int> made = Fail("not made");
  std::thread([&made] {
    if (unshare(CLONE_NEWNET) != 0) {
      made = systemFailure("unshare(CLONE_NEWNET)");
      return;
    }
    // thread-self is needed here: /proc/self would name the namespace of the main thread, which
    // has not moved.
    int fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    made = fd >= 0 ? Result<int>(fd) : systemFailure("open /proc/thread-self/ns/net");
  }).join();
  return made;
}

std::size_t index(LinkedNamespaces::Side side) { return side == LinkedNamespaces::Side::kNear ? 0 : 1; }

}  // namespace

Result<std::unique_ptr<LinkedNamespaces>> LinkedNamespaces::Make() {
  // The object exists before its descriptors, so an early return closes those already opened; the
  // others are still -1 and are skipped.
  std::unique_ptr<LinkedNamespaces> pair(new LinkedNamespaces());
  for (int& fd : pair->namespaces_) {
    Result<int> made = newNamespace();
    if (!made) return std::unexpected(made.error());
    fd = *made;
  }
  // The descriptors are close-on-exec, so ip does not inherit them and reaches the far one through
  // this process's /proc entry, for example /proc/500/fd/7.
  const std::string farPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(pair->namespaces_[1]);
  Status linked = pair->Run(Side::kNear, "ip link add veth0 type veth peer name veth0 netns " + farPath);
  if (!linked) return std::unexpected(linked.error());
  for (Side side : {Side::kNear, Side::kFar}) {
    Status up =
        pair->Run(side, "ip addr add " + Address(side) + "/24 dev veth0 && ip link set veth0 up && ip link set lo up");
    if (!up) return std::unexpected(up.error());
  }
  return pair;
}

LinkedNamespaces::~LinkedNamespaces() {
  for (int fd : namespaces_) {
    if (fd >= 0) close(fd);
  }
}

std::string LinkedNamespaces::Address(Side side) { return side == Side::kNear ? "10.77.0.1" : "10.77.0.2"; }

Status LinkedNamespaces::Enter(Side side) const {
  if (setns(namespaces_[index(side)], CLONE_NEWNET) != 0) return systemFailure("setns");
  return {};
}

Status LinkedNamespaces::Run(Side side, const std::string& command) const {
  Status ran;
  // The command's process starts in the namespace of the thread that starts it.
  std::thread([&] {
    ran = Enter(side);
    // Going on after a failed Enter would run the command in the namespace the test itself is in.
    if (!ran) return;
    // The parentheses make the redirection cover every part of a command joined with &&. Standard
    // error stays visible.
    int status = std::system(("(" + command + ") >/dev/null").c_str());
    if (status != 0) ran = Fail("\"" + command + "\" failed (status " + std::to_string(status) + ")");
  }).join();
  return ran;
}

}  // namespace orvanta::testsupport
