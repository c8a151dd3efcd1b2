#pragma once
// LinkedNamespaces gives a test two hosts of its own: two new network namespaces joined
// by a veth link, which the test can cut to make one host vanish without a word, as a
// host does when it loses power. Nothing outside them changes, and they go away with
// the object (with the link, and any socket still in them).

#include <array>
#include <memory>
#include <string>

#include "internal/errors/error.h"

namespace orvanta::testsupport {

class LinkedNamespaces {
 public:
  enum class Side { kNear, kFar };

  // Make makes both namespaces, the link between them with an address on each end, and
  // loopback in each. It fails without the privilege to make namespaces or without ip(8).
  static Result<std::unique_ptr<LinkedNamespaces>> Make();
  // ~LinkedNamespaces lets go of both namespaces; the kernel removes them, and the link
  // with them, once nothing uses them.
  ~LinkedNamespaces();
  LinkedNamespaces(const LinkedNamespaces&) = delete;
  LinkedNamespaces& operator=(const LinkedNamespaces&) = delete;

  // Address gives side's IPv4 address on the link.
  static std::string Address(Side side);

  // Enter moves the calling thread into side's namespace: sockets it makes from then on,
  // and threads it starts, belong there. Call it on a thread of the test's own.
  Status Enter(Side side) const;
  // Run runs a shell command inside side's namespace and fails unless it exits with 0.
  Status Run(Side side, const std::string& command) const;
  // SetLinkUp brings side's end of the link up or down; while it is down, nothing
  // crosses the link and neither side is told.
  Status SetLinkUp(Side side, bool up) const {
    return Run(side, std::string("ip link set veth0 ") + (up ? "up" : "down"));
  }

 private:
  LinkedNamespaces() = default;
  // namespaces_ holds a descriptor of each namespace, which keeps it alive.
  std::array<int, 2> namespaces_{-1, -1};
};

}  // namespace orvanta::testsupport
