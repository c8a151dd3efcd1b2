#include "internal/httpclient/connection_pool.h"

namespace orvanta::httpclient {

CurlGlobal::CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}

CurlGlobal::~CurlGlobal() {
  if (ok_) curl_global_cleanup();
}

ConnectionPool& ConnectionPool::Instance() {
  static ConnectionPool* pool = new ConnectionPool();
  return *pool;
}

ConnectionPool::ConnectionPool() {
  // libcurl counts set-ups; this one is never undone because the pool lives until exit.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  share_.reset(curl_share_init());
  if (share_) {
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &ConnectionPool::lockShared);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlockShared);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

void ConnectionPool::lockShared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  auto* pool = static_cast<ConnectionPool*>(self);
  if (data >= 0 && static_cast<std::size_t>(data) < pool->sharedLocks_.size()) pool->sharedLocks_[data].lock();
}

void ConnectionPool::unlockShared(CURL*, curl_lock_data data, void* self) {
  auto* pool = static_cast<ConnectionPool*>(self);
  if (data >= 0 && static_cast<std::size_t>(data) < pool->sharedLocks_.size()) pool->sharedLocks_[data].unlock();
}

ConnectionPool::Lease ConnectionPool::Checkout() {
  CurlEasy handle;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    if (!idle_.empty()) {
      handle = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (handle) {
    // Resetting clears every option but keeps the handle's open connections and caches.
    curl_easy_reset(handle.get());
  } else {
    handle.reset(curl_easy_init());
  }
  if (handle) {
    CURL* h = handle.get();
    if (share_) curl_easy_setopt(h, CURLOPT_SHARE, share_.get());
    // Threads must not be interrupted by signals; name resolution then runs in
    // libcurl's own resolver thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  }
  return Lease(*this, std::move(handle));
}

void ConnectionPool::giveBack(CurlEasy handle) {
  if (!handle) return;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(std::move(handle));
      return;
    }
  }
  // A surplus handle closes its connections here, outside the lock.
}

ConnectionPool::Lease::~Lease() {
  if (pool_ && handle_) pool_->giveBack(std::move(handle_));
}

}  // namespace orvanta::httpclient
