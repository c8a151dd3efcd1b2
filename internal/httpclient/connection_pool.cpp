#include "internal/httpclient/connection_pool.h"

#include <algorithm>
#include <iterator>

namespace orvanta::httpclient {

ConnectionPool::ConnectionPool(std::chrono::steady_clock::duration idleTimeout, KeepAlive keepAlive)
    : idleTimeout_(idleTimeout), keepAlive_(keepAlive) {}

void ConnectionPool::setUp() {
  // libcurl's set-up may run while other threads run (it is built thread-safe).
  global_.emplace();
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

std::vector<ConnectionPool::IdleHandle> ConnectionPool::takeExpired(std::chrono::steady_clock::time_point now) {
  // The stack's bottom holds the handles returned longest ago, so the expired ones are a
  // prefix of it.
  auto firstFresh =
      std::find_if(idle_.begin(), idle_.end(), [&](const IdleHandle& idle) { return now - idle.since < idleTimeout_; });
  std::vector<IdleHandle> expired(std::make_move_iterator(idle_.begin()), std::make_move_iterator(firstFresh));
  idle_.erase(idle_.begin(), firstFresh);
  return expired;
}

ConnectionPool::Lease ConnectionPool::Checkout() {
  std::call_once(setUp_, [this] { setUp(); });
  CurlEasy handle;
  std::vector<IdleHandle> expired;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    expired = takeExpired(std::chrono::steady_clock::now());
    if (!idle_.empty()) {
      handle = std::move(idle_.back().handle);
      idle_.pop_back();
    }
  }
  // Closing the expired handles (and their connections) happens outside the lock.
  expired.clear();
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
    // The path goes out as the caller wrote it: left to itself libcurl removes "." and
    // ".." segments, and an id of ".." would then reach another endpoint altogether.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // Every request goes to the one platform, so a handle needs one kept-alive connection;
    // one it replaces (after the server closed it, say) is closed rather than cached.
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    // A job search answer runs to tens of megabytes: a large buffer reads it in far fewer
    // pieces than the default 16 KB. Its pages are only touched when an answer fills them.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // libcurl sets these on each socket as it connects; a reused connection keeps them.
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(keepAlive_.idle.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(keepAlive_.interval.count()));
  }
  return Lease(*this, std::move(handle));
}

std::size_t ConnectionPool::IdleCount() {
  std::lock_guard<std::mutex> lock(idleMutex_);
  return idle_.size();
}

void ConnectionPool::giveBack(CurlEasy handle) {
  if (!handle) return;
  std::vector<IdleHandle> expired;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    const auto now = std::chrono::steady_clock::now();
    expired = takeExpired(now);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(IdleHandle{std::move(handle), now});
    }
  }
  // A surplus handle and the expired ones close their connections here, outside the lock.
}

ConnectionPool::Lease::~Lease() {
  if (pool_ && handle_) pool_->giveBack(std::move(handle_));
}

}  // namespace orvanta::httpclient
