#pragma once
// ConnectionPool lends out libcurl easy handles, one thread at a time each; a handle keeps
// its kept-alive connection when it comes back, so the next request through the pool
// reuses it. Start-up makes one pool that every session's calls go through. The handles
// share libcurl's DNS and TLS session caches (never the connection cache, which libcurl
// does not support sharing across threads).
//
// What stays open between requests is bounded twice: at most kMaxIdle handles wait in the
// pool, each keeping at most one connection, and a handle left unused for the idle
// time-out is closed, connection and all, so the descriptors a burst of requests opened
// go back once it is over.
//
// Requests have no overall time-out, but every connection has TCP keep-alive on, so one
// whose peer vanished without closing it (power loss, a network partition) fails within
// about two minutes, and the call waiting on it ends with the connection error instead
// of holding its thread and descriptors for ever.

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "internal/httpclient/curl_handles.h"

namespace orvanta::httpclient {

class ConnectionPool {
 public:
  // Lease is a handle on loan; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease(ConnectionPool& pool, CurlEasy handle) : pool_(&pool), handle_(std::move(handle)) {}
    ~Lease();
    Lease(Lease&& o) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // get gives the handle, reset to libcurl's defaults plus the pool's own settings;
    // nullptr when libcurl could not make one.
    CURL* get() const { return handle_.get(); }

   private:
    ConnectionPool* pool_;
    CurlEasy handle_;
  };

  // kIdleTimeout is how long a handle may wait unused before it is closed; shorter than
  // the keep-alive time-outs servers commonly use, so a connection is rarely reused just
  // as the server gives it up.
  static constexpr std::chrono::seconds kIdleTimeout{30};

  // KeepAlive says when the system probes a connection that carries no traffic: first
  // after idle, then every interval. When a run of probes goes unanswered (the system's
  // count: 9 on Linux, 10 on Windows; libcurl sets none) the connection fails. A live
  // platform's host answers the probes however long its answer takes, so a slow platform
  // is still waited for. libcurl takes whole seconds.
  struct KeepAlive {
    std::chrono::seconds idle;
    std::chrono::seconds interval;
  };
  // kKeepAlive finds a dead platform in 30 s + 9 x 10 s = 2 minutes on Linux.
  static constexpr KeepAlive kKeepAlive{std::chrono::seconds(30), std::chrono::seconds(10)};

  // ConnectionPool makes an empty pool. libcurl is set up on the first Checkout, not
  // here: pages that need no platform call are served without waiting for it.
  explicit ConnectionPool(std::chrono::steady_clock::duration idleTimeout = kIdleTimeout,
                          KeepAlive keepAlive = kKeepAlive);

  // Checkout lends the idle handle returned last, or a new one when none is idle. Handles
  // idle for longer than the time-out are closed first.
  Lease Checkout();

  // IdleCount gives the number of handles waiting in the pool.
  std::size_t IdleCount();

 private:
  struct IdleHandle {
    CurlEasy handle;
    std::chrono::steady_clock::time_point since;
  };

  // setUp makes global_ and share_; Checkout runs it once, before the first handle.
  void setUp();
  void giveBack(CurlEasy handle);
  // takeExpired removes the handles idle for longer than the time-out; the caller holds
  // idleMutex_ and closes them after releasing it.
  std::vector<IdleHandle> takeExpired(std::chrono::steady_clock::time_point now);
  static void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlockShared(CURL*, curl_lock_data data, void* self);

  // kMaxIdle bounds the handles kept between requests; more are closed on return.
  static constexpr std::size_t kMaxIdle = 64;
  // kReceiveBuffer is the size of each handle's receive buffer.
  static constexpr long kReceiveBuffer = 256 * 1024;

  const std::chrono::steady_clock::duration idleTimeout_;
  const KeepAlive keepAlive_;
  std::once_flag setUp_;
  // global_ comes before every handle member, so that it is undone after all of them.
  std::optional<CurlGlobal> global_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> sharedLocks_;
  CurlShare share_;
  std::mutex idleMutex_;
  // idle_ is used as a stack, so sequential requests keep taking the same handle and
  // with it the same kept-alive connection; the longest idle handles sit at the bottom.
  std::vector<IdleHandle> idle_;
};

}  // namespace orvanta::httpclient
