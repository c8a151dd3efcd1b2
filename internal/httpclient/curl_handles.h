#pragma once
// RAII owners for libcurl's C handles, and the guard around libcurl's global set-up.

#include <curl/curl.h>

#include <memory>

namespace orvanta::httpclient {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// CurlGlobal sets libcurl up for the process while it lives. main creates one before it
// starts any thread; libcurl counts set-ups, so the connection pool's own is harmless.
class CurlGlobal {
 public:
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;

  // ok reports whether libcurl's set-up succeeded.
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace orvanta::httpclient
