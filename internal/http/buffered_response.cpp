/*
 * Collects a handler's answer and turns it into HTTP/1.x bytes once asked. WriteHeader freezes the
 * status and a copy of the fields, Write gathers the body, and the const methods derive the
 * outgoing form: Serialize joins SerializeHead, which builds on FinalHeader, with WireBody.
 * Deriving changes no state, so one answer can be serialised again for another method or version.
 */
#include "internal/http/buffered_response.h"

#include <chrono>
#include <stdexcept>

#include "internal/http/http_date.h"
#include "internal/http/response.h"
#include "internal/http/sniff.h"
#include "internal/http/token.h"
#include "internal/log/logger.h"
#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

bool bodyAllowedForStatus(int status) { return !((status >= 100 && status < 200) || status == 204 || status == 304); }

// headerValueForWire keeps a header value from ending the field early: a line break
// inside a value would let the value add fields or a body of its own.
std::string headerValueForWire(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

void BufferedResponse::WriteHeader(int status) {
  if (status < 100 || status > 999) throw std::invalid_argument("invalid WriteHeader code " + std::to_string(status));
  if (wroteHeader_) {
    log::Line("http: superfluous response.WriteHeader call");
    return;
  }
  // These statuses return before wroteHeader_ is set, so a later final status still counts; 101 is
  // kept because it is itself the final answer.
  if (status >= 100 && status < 200 && status != 101) return;
  wroteHeader_ = true;
  status_ = status;
  // From here on sentHeader() gives this copy, so fields changed through Header() afterwards no
  // longer reach the answer.
  sent_ = header_;
}

void BufferedResponse::Write(std::string_view bytes) {
  if (!wroteHeader_) WriteHeader(200);
  if (!bodyAllowedForStatus(status_)) return;
  body_.append(bytes);
}

HeaderMap BufferedResponse::FinalHeader(std::string_view method) const {
  int status = Status();
  HeaderMap fields = sentHeader();
  bool head = method == "HEAD";
  bool bodyAllowed = bodyAllowedForStatus(status);

  // Copied before the deletion below; only a HEAD answer with an empty body uses it.
  std::string handlerLength(fields.Value("Content-Length"));
  // Framing is the server's business: the buffered body always goes with its length.
  fields.Del("Content-Length");
  fields.Del("Transfer-Encoding");
  fields.Del("Connection");
  if (status == 304) fields.Del("Content-Type");

  std::string_view body = Body();
  if (bodyAllowed && !body.empty() && !fields.Has("Content-Type")) {
    fields.Set("Content-Type", std::string(DetectContentType(body)));
  }
  if (bodyAllowed) {
    // An empty GET answer says "Content-Length: 0"; an empty HEAD answer does not, since 0 might
    // not be the length GET would carry.
    if (!body.empty() || !head) {
      fields.Set("Content-Length", std::to_string(body.size()));
    } else if (!handlerLength.empty()) {
      // A HEAD answer may announce the length that GET would carry.
      fields.Set("Content-Length", handlerLength);
    }
  }
  return fields;
}

std::string BufferedResponse::SerializeHead(std::string_view method, unsigned version, bool keepAlive) const {
  int status = Status();
  HeaderMap fields = FinalHeader(method);
  if (!fields.Has("Date")) {
    fields.Set("Date", FormatHTTPDate(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
  }
  // HTTP/1.1 keeps connections open by default and 1.0 closes them, so only a departure from the
  // default is written.
  if (!keepAlive && version >= 11) fields.Set("Connection", "close");
  if (keepAlive && version < 11) fields.Set("Connection", "keep-alive");

  std::string out = version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  out += std::to_string(status);
  out += ' ';
  std::string_view reason = StatusText(status);
  out += reason.empty() ? "status code " + std::to_string(status) : std::string(reason);
  out += "\r\n";
  for (const auto& [name, value] : fields.Fields()) {
    // A bad name drops the whole field, while a bad value is only repaired.
    if (!IsToken(name)) continue;
    out += name;
    out += ": ";
    out += headerValueForWire(value);
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

std::string_view BufferedResponse::WireBody(std::string_view method) const {
  if (!bodyAllowedForStatus(Status()) || method == "HEAD") return {};
  return Body();
}

std::string BufferedResponse::Serialize(std::string_view method, unsigned version, bool keepAlive) const {
  std::string out = SerializeHead(method, version, keepAlive);
  out += WireBody(method);
  return out;
}

// Reads the handler's own fields, because FinalHeader deletes Connection.
bool BufferedResponse::WantsClose() const {
  for (std::string_view value : sentHeader().Values("Connection")) {
    if (ascii::EqualFold(value, "close")) return true;
  }
  return false;
}

}  // namespace orvanta::http
