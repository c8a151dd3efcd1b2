#include "internal/api/api.h"
#include "internal/api/data_map.h"
#include "internal/log/logger.h"

namespace orvanta::api {
namespace {

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// isDotSegment reports whether id, as a path segment, would mean "this" or "the parent"
// to a server that normalises paths: escaping leaves dots as they are.
bool isDotSegment(std::string_view id) { return id == "." || id == ".."; }

// lookupIn gives the value under key when v is a map holding it, else nullptr.
Value* lookupIn(Value& v, std::string_view key) {
  Value::Map* m = v.AsMap();
  if (!m) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

// invoiceByNumber picks the invoice out of a by-number answer: the first element of
// data.invoices. Anything but an object there is an unexpected structure; a missing or
// empty list is nothing found. The invoice is moved out of the answer, not copied.
Result<std::optional<Value>> invoiceByNumber(Value& answer) {
  Value* data = lookupIn(answer, "data");
  if (!data || !data->AsMap()) return std::nullopt;
  Value* invoices = lookupIn(*data, "invoices");
  if (!invoices || !invoices->AsList() || invoices->AsList()->empty()) return std::nullopt;
  Value& first = invoices->AsList()->front();
  if (!first.AsMap()) return Fail("unexpected invoice structure");
  return std::move(first);
}

// invoiceByID picks the invoice out of a by-id answer: data, when it is an object with
// at least one key. The invoice is moved out of the answer, not copied.
std::optional<Value> invoiceByID(Value& answer) {
  Value* data = lookupIn(answer, "data");
  if (!data || !data->AsMap() || data->AsMap()->empty()) return std::nullopt;
  return std::move(*data);
}

// statusError is the error about an answer whose status was not the expected one.
Error statusError(std::string message, int status) {
  Error e(std::move(message));
  e.status = status;
  return e;
}

}  // namespace

Result<std::optional<Value>> Session::GetInvoice(std::string_view identifier) const {
  const bool byNumber = !identifier.empty() && isASCIILetter(identifier.front());
  // No invoice has such an id, and sent as is it would name another endpoint.
  if (!byNumber && isDotSegment(identifier)) return std::nullopt;
  std::string endpoint = byNumber ? "/invoice?invoiceNumber=" + http::QueryEscape(identifier)
                                  : "/invoice/" + http::PathSegmentEscape(identifier);
  auto response = DoRequest("GET", endpoint, std::nullopt);
  if (!response) return std::unexpected(Error::Wrap("error making request: ", std::move(response.error())));
  log::Debug(response->statusLine + "\n");
  if (response->bodyError) {
    return std::unexpected(Error::Wrap("error reading response body: ", std::move(*response->bodyError)));
  }
  if (response->status == 403) {
    return std::unexpected(statusError("access forbidden: you may not have permission to view this invoice", 403));
  }
  if (response->status != 200) {
    return std::unexpected(statusError("failed to get invoice info: " + response->statusLine, response->status));
  }

  auto answer = decodeDataMap(response->body);
  if (!answer) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(answer.error())));
  if (byNumber) return invoiceByNumber(*answer);
  return invoiceByID(*answer);
}

}  // namespace orvanta::api
