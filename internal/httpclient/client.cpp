#include "internal/httpclient/client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/http/response.h"
#include "internal/httpclient/connection_pool.h"
#include "internal/text/ascii.h"

namespace orvanta::httpclient {
namespace {

bool isTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

// validFieldValue refuses bytes that would end the field or the header block early.
bool validFieldValue(std::string_view v) {
  for (unsigned char c : v)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// operationName writes the method as the error's operation: "Get", "Post", "Delete".
std::string operationName(std::string_view method) {
  std::string op(method);
  for (std::size_t i = 1; i < op.size(); ++i) op[i] = ascii::ToLower(op[i]);
  return op;
}

Error requestError(const Request& r, std::string_view why) {
  return Error(operationName(r.method) + " \"" + r.url + "\": " + std::string(why));
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Transfer collects one answer as libcurl hands it over. Only the header block that is
// current when the body begins counts: earlier blocks (interim 1xx answers, a proxy's
// answer to CONNECT) are replaced, and header lines after the body (trailers) ignored.
struct Transfer {
  int status = 0;
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> fields;
  bool headersComplete = false;
  bool bodyStarted = false;
  std::string body;

  void onHeaderLine(std::string_view line) {
    if (bodyStarted) return;
    if (line.starts_with("HTTP/")) {
      startBlock(line);
      return;
    }
    std::string_view content = trimBlanks(line);
    if (content.empty()) {
      if (status != 0) headersComplete = true;
      return;
    }
    if (headersComplete) return;
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line continues the previous field.
      if (!fields.empty()) fields.back().second += " " + std::string(content);
      return;
    }
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    fields.emplace_back(std::string(trimBlanks(content.substr(0, colon))),
                        std::string(trimBlanks(content.substr(colon + 1))));
  }

  void startBlock(std::string_view line) {
    fields.clear();
    headersComplete = false;
    status = 0;
    statusLine.clear();
    std::string_view rest = trimBlanks(line);
    std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return;
    rest = rest.substr(blank + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string_view code = rest.substr(0, 3);
    int value = 0;
    auto r = std::from_chars(code.data(), code.data() + code.size(), value);
    if (r.ec != std::errc{} || r.ptr != code.data() + code.size() || code.size() != 3) return;
    status = value;
    std::string_view reason = trimBlanks(rest.substr(3));
    if (reason.empty()) reason = http::StatusText(value);
    statusLine = std::string(code);
    if (!reason.empty()) {
      statusLine += ' ';
      statusLine += reason;
    }
  }

  static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Transfer*>(self)->onHeaderLine(std::string_view(data, size * count));
    return size * count;
  }

  // reserveForBody sizes the body buffer once from the announced length, so that a
  // large answer is not copied again each time the buffer doubles. The announcement is
  // only a hint: it is capped, and a body longer or shorter than it is still read whole.
  void reserveForBody() {
    constexpr std::size_t kMaxReserve = 64u << 20;
    for (const auto& [name, value] : fields) {
      if (name.size() != 14 || !ascii::EqualFold(name, "Content-Length")) continue;
      std::size_t length = 0;
      auto r = std::from_chars(value.data(), value.data() + value.size(), length);
      if (r.ec == std::errc{} && r.ptr == value.data() + value.size())
        body.reserve(std::min(length, kMaxReserve) + kBodyPadding);
      return;
    }
  }

  static std::size_t bodyCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->bodyStarted) t->reserveForBody();
    t->bodyStarted = true;
    t->body.append(data, size * count);
    return size * count;
  }
};

}  // namespace

Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body) {
  if (!isToken(method)) return Fail("net/http: invalid method \"" + method + "\"");
  CurlUrl parsed(curl_url());
  if (!parsed) return Fail("parse \"" + url + "\": out of memory");
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return Fail("parse \"" + url + "\": " + ascii::LowerFirst(curl_url_strerror(rc)));
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

Client::Client(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}

Result<Response> Client::Do(const Request& request) const {
  if (!isToken(request.method)) return std::unexpected(requestError(request, "invalid method"));

  // Header fields as libcurl takes them: "Name: value", or "Name;" for an empty value.
  // "Expect:" and "Accept:" remove libcurl's own additions; a body without a
  // Content-Type gets none rather than libcurl's form type.
  CurlSlist fields;
  auto append = [&](const std::string& line) -> bool {
    curl_slist* next = curl_slist_append(fields.get(), line.c_str());
    if (!next) return false;
    fields.release();
    fields.reset(next);
    return true;
  };
  bool ok = append("Expect:") && append("Accept:");
  if (request.body && !request.headers.Has("Content-Type")) ok = ok && append("Content-Type:");
  for (const auto& [name, value] : request.headers.Fields()) {
    if (!isToken(name)) return std::unexpected(requestError(request, "invalid header field name \"" + name + "\""));
    if (!validFieldValue(value))
      return std::unexpected(requestError(request, "invalid header field value for \"" + name + "\""));
    ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!ok) return std::unexpected(requestError(request, "out of memory"));

  ConnectionPool::Lease lease = pool_->Checkout();
  CURL* h = lease.get();
  if (!h) return std::unexpected(requestError(request, "cannot create a transfer handle"));

  Transfer transfer;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, fields.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::bodyCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const std::string& method = request.method;
  const bool sendsBody = request.body.has_value() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    static const std::string kNoBody;
    const std::string& body = request.body ? *request.body : kNoBody;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  // The handle must not keep pointers into this frame while it waits in the pool.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

  std::string failure;
  if (rc != CURLE_OK) failure = ascii::LowerFirst(errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(rc));
  if (!transfer.headersComplete || transfer.status == 0) {
    if (failure.empty()) failure = "connection closed before the answer's header fields were complete";
    return std::unexpected(requestError(request, failure));
  }
  Response response;
  response.status = transfer.status;
  response.statusLine = std::move(transfer.statusLine);
  for (auto& [name, value] : transfer.fields) response.headers.Add(name, std::move(value));
  response.body = std::move(transfer.body);
  // Writing the padding and taking it back leaves it as zeroed spare capacity.
  response.body.append(kBodyPadding, '\0');
  response.body.resize(response.body.size() - kBodyPadding);
  if (rc != CURLE_OK) response.bodyError = Error(failure);
  return response;
}

}  // namespace orvanta::httpclient
