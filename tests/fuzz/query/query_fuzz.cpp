// Fuzzes the incoming query reader: any raw query parses, and the parsed values
// survive encoding and parsing again unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/http/form.h"
#include "internal/http/request.h"
#include "internal/http/url.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  orvanta::http::Values values = orvanta::http::ParseQuery(raw);
  FUZZ_CHECK(orvanta::http::ParseQuery(orvanta::http::EncodeQuery(values)) == values);

  // The same text as a form body and as a query, the way handlers read both.
  orvanta::http::Request request;
  request.method = "POST";
  request.rawQuery = std::string(raw);
  request.body = std::string(raw);
  request.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  orvanta::http::ParseForm(request);
  (void)orvanta::http::FormValue(request, "q");
  return 0;
}
