#pragma once
// Request is one HTTP request as a handler sees it: method, paths, query, headers,
// body, the client's address and values that middleware attached to its context.

#include <any>
#include <map>
#include <string>
#include <string_view>

#include "internal/http/header_map.h"

namespace orvanta::http {

struct Request {
  std::string method;
  // target is the request-target exactly as received ("/a%2Fb?x=1").
  std::string target;
  // path is the decoded path (percent escapes resolved), which routes match.
  std::string path;
  // rawPath is the still-encoded path, kept only when it differs from the plain
  // encoding of path (as for "/a%2Fb"); empty otherwise.
  std::string rawPath;
  // rawQuery is the text after "?", undecoded, without the "?".
  std::string rawQuery;
  HeaderMap headers;
  std::string body;
  // remoteAddr is the client's "address:port".
  std::string remoteAddr;
  // tls reports whether the request arrived over TLS (never, on the plain listener).
  bool tls = false;

  // SetContext attaches a value under key; a later value under the same key replaces it.
  void SetContext(std::string key, std::any value) { context_[std::move(key)] = std::move(value); }
  // Context gives the value under key, or nullptr.
  const std::any* Context(std::string_view key) const {
    auto it = context_.find(key);
    return it == context_.end() ? nullptr : &it->second;
  }

  // IsHtmx reports whether the HX-Request header equals "true" exactly.
  bool IsHtmx() const { return headers.Value("HX-Request") == "true"; }

 private:
  std::map<std::string, std::any, std::less<>> context_;
};

}  // namespace orvanta::http
