#pragma once
// ConnectionPool is the one process-wide pool through which every Client sends. It lends
// out easy handles, one thread at a time each; a handle keeps its kept-alive connections
// when it comes back, so the next request of any session reuses them. The handles share
// libcurl's DNS and TLS session caches (never the connection cache, which libcurl does not
// support sharing across threads).

#include <array>
#include <cstddef>
#include <mutex>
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

  // Instance gives the process-wide pool, made on first use and never destroyed, so
  // threads still sending while the process exits do not meet a dead pool.
  static ConnectionPool& Instance();

  // Checkout lends an idle handle, or a new one when all are out.
  Lease Checkout();

 private:
  ConnectionPool();
  void giveBack(CurlEasy handle);
  static void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlockShared(CURL*, curl_lock_data data, void* self);

  // kMaxIdle bounds the handles kept between requests; more are closed on return.
  static constexpr std::size_t kMaxIdle = 64;

  std::array<std::mutex, CURL_LOCK_DATA_LAST> sharedLocks_;
  CurlShare share_;
  std::mutex idleMutex_;
  // idle_ is used as a stack, so sequential requests keep taking the same handle and
  // with it the same kept-alive connection.
  std::vector<CurlEasy> idle_;
};

}  // namespace orvanta::httpclient
