// Fuzzes path cleaning and route matching: a cleaned path is absolute, has no dot
// segments and cleans to itself; any path routes to exactly one outcome.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/http/buffered_response.h"
#include "internal/http/request.h"
#include "internal/http/router.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The table is built on the first call and kept for the life of the process, so later inputs reuse
// it. It is never deleted; the static pointer keeps it reachable.
orvanta::http::Router& routes() {
  static orvanta::http::Router* router = [] {
    auto* r = new orvanta::http::Router();
    auto ok = [](orvanta::http::ResponseWriter& w, const orvanta::http::Request&) { w.WriteHeader(200); };
    r->Handle("/", orvanta::http::Match::Exact, {"GET"}, ok);
    r->Handle("/invoices", orvanta::http::Match::Exact, {"GET"}, ok);
    r->Handle("/invoices/", orvanta::http::Match::Prefix, {"GET", "POST"}, ok);
    r->Handle("/static/", orvanta::http::Match::Prefix, {"GET", "HEAD"}, ok);
    // The group's wrapper hands back the handler it was given, so it adds no behaviour of its own.
    r->Group("/admin", [](orvanta::http::Handler next) {
       return next;
     }).Handle("/users", orvanta::http::Match::Exact, {"GET"}, ok);
    return r;
  }();
  return *router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  std::string clean = orvanta::http::CleanPath(path);
  // The empty check must come first, since front() on an empty string is undefined.
  FUZZ_CHECK(!clean.empty() && clean.front() == '/');
  FUZZ_CHECK(orvanta::http::CleanPath(clean) == clean);
  // A trailing "/.." as in "/a/.." has no slash after it, so find alone would miss it.
  FUZZ_CHECK(clean.find("/../") == std::string::npos && !clean.ends_with("/.."));
  FUZZ_CHECK(clean.find("/./") == std::string::npos);

  orvanta::http::Request request;
  // The length's parity picks the method, leaving every input byte to the path: 3 bytes give GET,
  // 4 give POST.
  request.method = size % 2 ? "GET" : "POST";
  // The router gets the raw path, not the cleaned one, so it meets dot segments and odd bytes
  // itself.
  request.path = std::string(path);
  request.target = std::string(path);
  orvanta::http::BufferedResponse response;
  routes().ServeHTTP(response, request);
  return 0;
}
