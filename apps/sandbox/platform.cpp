/*
 * Answers the sandbox's HTTP requests from data held in memory. The handler from MakeHandler times
 * and logs a request, draws one fault decision for it and, unless the fault replaces the answer,
 * passes it to Serve. Serve splits the path, deals with sign-in, session check and sign-out first,
 * then settles route, method and session in that order before an endpoint runs. Users and jobs do
 * not change after construction, so request threads read them without a lock; changes go through
 * the invoice, paperwork and session members.
 */
#include "apps/sandbox/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apps/sandbox/job_filter.h"
#include "internal/http/buffered_response.h"
#include "internal/http/cookie.h"
#include "internal/http/url.h"
#include "internal/json/json_reader.h"
#include "internal/json/json_writer.h"
#include "internal/log/logger.h"
#include "internal/text/ascii.h"

namespace orvanta::sandbox {
namespace {

constexpr std::string_view kSessionCookie = "PHPSESSID";

// Takes the body as finished text, so that searchJobs can send its joined job texts and the
// malformed fault can send text that is not JSON.
void writeJSONText(http::ResponseWriter& w, int status, std::string_view body) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  w.Write(body);
}

void writeJSON(http::ResponseWriter& w, int status, const Value& body) { writeJSONText(w, status, json::Write(body)); }

// writeData answers 200 with {"data": data}.
void writeData(http::ResponseWriter& w, Value data) { writeJSON(w, 200, Value(Value::Map{{"data", std::move(data)}})); }

// writeError answers with {"error": {"code": status, "message": message}}.
void writeError(http::ResponseWriter& w, int status, std::string_view message) {
  writeJSON(w, status,
            Value(Value::Map{{"error", Value(Value::Map{{"code", Value(status)}, {"message", Value(message)}})}}));
}

void writeText(http::ResponseWriter& w, int status, std::string_view message) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  w.Write(message);
  w.Write("\n");
}

// Copies out only the address and the name, which keeps the account's credentials and denied
// invoices out of the answers to login and validate.
Value userView(const User& user) {
  return Value(Value::Map{{"user", Value(Value::Map{{"email", Value(user.email)}, {"name", Value(user.name)}})}});
}

// Accepts a whole decimal number and nothing else: "12" gives 12, while "", "+12", " 12" and "12x"
// give nothing. A number too large for 64 bits sets ec and is refused as well.
std::optional<std::int64_t> readID(std::string_view text) {
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// pathSegments splits the target's path at "/" and decodes each piece, so that an encoded
// "/" inside an id stays part of that id. Nothing for a broken escape.
std::optional<std::vector<std::string>> pathSegments(std::string_view target) {
  // Without a "?" find gives npos, and substr then keeps the whole target.
  std::string_view path = target.substr(0, target.find('?'));
  std::vector<std::string> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    auto segment = http::PathUnescape(path.substr(0, slash));
    if (!segment) return std::nullopt;
    // Empty pieces are kept, so "/api/job" gives two segments but "/api/job/" gives three, the
    // last one empty, and no longer matches the job search.
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// StatusRecorder passes everything on and remembers the status, for the request log.
class StatusRecorder : public http::ResponseWriter {
 public:
  explicit StatusRecorder(http::ResponseWriter& inner) : inner_(inner) {}
  http::HeaderMap& Header() override { return inner_.Header(); }
  void WriteHeader(int status) override {
    // The first status wins; 0 means that none has been given yet.
    if (status_ == 0) status_ = status;
    inner_.WriteHeader(status);
  }
  void Write(std::string_view bytes) override {
    // A body written with no status before it counts as a 200.
    if (status_ == 0) status_ = 200;
    inner_.Write(bytes);
  }
  int status() const { return status_ == 0 ? 200 : status_; }

 private:
  http::ResponseWriter& inner_;
  int status_ = 0;
};

// Route names the endpoints that need a signed-in user.
enum class Route { None, InvoiceByNumber, Invoice, Jobs, Paperwork, Attachment, Deficiency };

// Goes by the number of segments and the fixed words; "api" in s[0] is Serve's check. Ids are not
// examined, so "/api/job/x/paperwork" still matches and gets its 404 from the endpoint. The count
// is tested first in each line, which keeps s[3] within range.
Route matchRoute(const std::vector<std::string>& s) {
  const std::size_t n = s.size();
  if (n == 2 && s[1] == "invoice") return Route::InvoiceByNumber;
  if (n == 3 && s[1] == "invoice") return Route::Invoice;
  if (n == 2 && s[1] == "job") return Route::Jobs;
  if (n == 4 && s[1] == "job" && s[3] == "paperwork") return Route::Paperwork;
  if (n == 3 && s[1] == "attachment") return Route::Attachment;
  if (n == 3 && s[1] == "deficiency") return Route::Deficiency;
  return Route::None;
}

// The arrays are static, so the span stays valid after the return and repeated calls for one route
// give the same range.
std::span<const std::string_view> allowedMethods(Route route) {
  static constexpr std::string_view kGet[] = {"GET"};
  static constexpr std::string_view kGetPut[] = {"GET", "PUT"};
  static constexpr std::string_view kDelete[] = {"DELETE"};
  switch (route) {
    case Route::Invoice: return kGetPut;
    case Route::Attachment: return kDelete;
    case Route::None: return {};
    default: return kGet;
  }
}

}  // namespace

Platform::Platform(Dataset data, FaultOptions faults)
    : users_(std::move(data.users)),
      jobs_(std::move(data.jobs)),
      invoices_(std::move(data.invoices)),
      paperwork_(std::move(data.attachments), std::move(data.deficiencies)),
      faults_(faults) {}

http::Handler Platform::MakeHandler() {
  return [this](http::ResponseWriter& w, const http::Request& r) {
    // The steady clock does not jump when the system time is set. The time logged includes an
    // injected delay.
    const auto start = std::chrono::steady_clock::now();
    StatusRecorder recorder(w);
    auto elapsed = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    try {
      serveWithFaults(recorder, r);
    } catch (...) {
      // A handler that throws sends no status worth logging, so "reset" stands in its place. The
      // exception must go on to the server, which closes the connection because of it.
      log::Printf("{} {} reset {:.1f}ms", r.method, r.target, elapsed());
      throw;
    }
    log::Printf("{} {} {} {:.1f}ms", r.method, r.target, recorder.status(), elapsed());
  };
}

void Platform::serveWithFaults(http::ResponseWriter& w, const http::Request& r) {
  // One draw settles both delay and fault, so a delayed request can fail too. Error, Malformed and
  // Reset never reach Serve and change no data; Truncate does, so a status change or deletion
  // stands even though its answer is cut.
  const FaultDecision decision = faults_.Next();
  if (decision.delay.count() > 0) std::this_thread::sleep_for(decision.delay);
  switch (decision.fault) {
    case Fault::None: Serve(w, r); return;
    case Fault::Error: writeText(w, 500, "injected fault: internal server error"); return;
    // Status and content type look like success; only parsing the body shows the fault, a "]"
    // where the next key should be.
    case Fault::Malformed: writeJSONText(w, 200, R"({"data":{"note":"injected malformed answer",]})"); return;
    case Fault::Reset:
      // The server closes the connection of a handler that throws, without an answer.
      throw std::runtime_error("injected fault: connection reset");
    case Fault::Truncate: serveCutOff(w, r); return;
  }
}

// serveCutOff sends the first half of the real answer's body and closes the connection.
// The server frames every answer by the length of what the handler wrote, so the cut
// cannot show in Content-Length; the client sees a body that stops part way.
void Platform::serveCutOff(http::ResponseWriter& w, const http::Request& r) {
  // The whole answer is collected first, because half its length is known only when Serve is done.
  http::BufferedResponse whole;
  Serve(whole, r);
  // Add keeps several headers of the same name, where Set would leave just one.
  for (const auto& [name, value] : whole.Header().Fields()) w.Header().Add(name, value);
  w.Header().Set("Connection", "close");
  w.WriteHeader(whole.Status());
  // The division rounds down: a body of 11 bytes is cut to 5, and an empty one, as after a 204,
  // stays empty.
  w.Write(whole.Body().substr(0, whole.Body().size() / 2));
}

void Platform::Serve(http::ResponseWriter& w, const http::Request& r) {
  auto segments = pathSegments(r.target);
  if (!segments) return writeError(w, 400, "malformed path");
  const std::vector<std::string>& s = *segments;
  if (s.empty() || s[0] != "api") return writeError(w, 404, "not found");
  const std::size_t n = s.size();
  const std::string& method = r.method;
  auto notAllowed = [&] { writeError(w, 405, "method not allowed"); };

  // The auth paths come before the route table because they must be reachable without a session:
  // login creates one, and validate and logout read the cookie themselves.
  if (n == 2 && s[1] == "auth") {
    if (method == "POST") return login(w, r);
    if (method == "DELETE") return logout(w, r);
    return notAllowed();
  }
  if (n == 3 && s[1] == "auth" && s[2] == "validate") {
    return method == "GET" ? validate(w, r) : notAllowed();
  }

  // Which route is it, and does it take this method? Sessions are checked only afterwards.
  const Route route = matchRoute(s);
  if (route == Route::None) return writeError(w, 404, "not found");
  // Both calls must give the same underlying array, or comparing the two iterators would mean
  // nothing.
  if (std::ranges::find(allowedMethods(route), method) == allowedMethods(route).end()) {
    return notAllowed();
  }

  const User* user = signedInUser(r);
  if (!user) return writeError(w, 401, "not signed in");
  switch (route) {
    case Route::InvoiceByNumber: return invoicesByNumber(w, r, *user);
    // The method check above has left only GET and PUT for this route.
    case Route::Invoice: return method == "PUT" ? changeInvoiceStatus(w, r, s[2], *user) : invoiceByID(w, s[2], *user);
    case Route::Jobs: return searchJobs(w, r);
    case Route::Paperwork: return jobPaperwork(w, s[2]);
    case Route::Attachment: return deleteAttachment(w, s[2]);
    case Route::Deficiency: return jobDeficiencies(w, s[2]);
    // Already answered with 404 above; the case is here to complete the switch.
    case Route::None: break;
  }
}

// Compares addresses without regard to ASCII case and gives the first match. The pointer leads
// into users_, which never changes, so it holds as long as the Platform does.
const User* Platform::findUser(std::string_view email) const {
  const std::string wanted = ascii::ToLower(email);
  for (const User& user : users_) {
    if (ascii::ToLower(user.email) == wanted) return &user;
  }
  return nullptr;
}

// Gives nullptr when the cookie is missing, the session is not live or its address has no account.
const User* Platform::signedInUser(const http::Request& r) const {
  auto id = http::ReadCookie(r, kSessionCookie);
  if (!id) return nullptr;
  auto email = sessions_.Find(*id);
  return email ? findUser(*email) : nullptr;
}

// Binary search needs jobs_ in ascending id order; in another order it could miss jobs that are
// there.
bool Platform::jobExists(std::int64_t id) const { return std::ranges::binary_search(jobs_, id, {}, &Job::id); }

void Platform::login(http::ResponseWriter& w, const http::Request& r) {
  auto body = json::Parse(r.body);
  // Both pointers lead into body, which must therefore live until their last use.
  const std::string* username = nullptr;
  const std::string* password = nullptr;
  // A body that does not parse, a missing key and a value that is not text all leave a null
  // pointer, so one check below covers them.
  if (body) {
    if (const Value* v = body->Lookup("username")) username = v->AsText();
    if (const Value* v = body->Lookup("password")) password = v->AsText();
  }
  if (!username || !password) {
    return writeError(w, 400, "expected a JSON object with \"username\" and \"password\"");
  }
  const User* user = findUser(*username);
  // An unknown account and a wrong password get the same status and message, so the answer does
  // not tell which it was.
  if (!user || !CheckPassword(user->credentials, *password)) {
    return writeError(w, 401, "invalid username or password");
  }
  // The session keeps the account's own spelling of the address, not the one typed at sign-in.
  auto id = sessions_.Open(user->email);
  if (!id) {
    log::Printf("cannot start a session: {}", id.error().message);
    return writeError(w, 500, "cannot start a session");
  }
  // The attributes are spelled and ordered as this platform always has; clients must not
  // rely on a canonical form.
  w.Header().Add("Set-Cookie", fmt::format("{}={}; path=/; HttpOnly; SameSite=Lax", kSessionCookie, *id));
  writeData(w, userView(*user));
}

void Platform::validate(http::ResponseWriter& w, const http::Request& r) {
  const User* user = signedInUser(r);
  if (!user) return writeError(w, 401, "session is not valid");
  writeData(w, userView(*user));
}

void Platform::logout(http::ResponseWriter& w, const http::Request& r) {
  auto id = http::ReadCookie(r, kSessionCookie);
  // Close checks and removes in one step, so of two sign-outs with the same cookie one gets 204
  // and the other 401.
  if (!id || !sessions_.Close(*id)) return writeError(w, 401, "session is not valid");
  w.WriteHeader(204);
}

void Platform::invoicesByNumber(http::ResponseWriter& w, const http::Request& r, const User& user) {
  const http::Values query = http::ParseQuery(r.rawQuery);
  auto number = query.find("invoiceNumber");
  // Only the first value counts when the parameter is repeated.
  if (number == query.end() || number->second.empty()) {
    return writeError(w, 400, "the query parameter invoiceNumber is required");
  }
  std::vector<Value> found = invoices_.FindByNumber(number->second.front());
  // A single denied invoice refuses the whole request; the list is never quietly shortened. No
  // match at all gives 200 with an empty list.
  for (const Value& invoice : found) {
    if (user.deniedInvoices.contains(IntegerAt(invoice, "id").value_or(0))) {
      return writeError(w, 403, "you may not see this invoice");
    }
  }
  Value::List list(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  writeData(w, Value(Value::Map{{"invoices", Value(std::move(list))}}));
}

void Platform::invoiceByID(http::ResponseWriter& w, std::string_view id, const User& user) {
  auto number = readID(id);
  std::optional<Value> invoice = number ? invoices_.Find(*number) : std::nullopt;
  // An invoice is found only when number is set, so number can be dereferenced from here on.
  if (!invoice) return writeError(w, 404, "invoice not found");
  if (user.deniedInvoices.contains(*number)) return writeError(w, 403, "you may not see this invoice");
  writeData(w, std::move(*invoice));
}

void Platform::changeInvoiceStatus(http::ResponseWriter& w, const http::Request& r, std::string_view id,
                                   const User& user) {
  auto number = readID(id);
  // Existence and permission are settled before the body is read, so a denied user gets 403 even
  // with a malformed body.
  if (!number || !invoices_.Find(*number)) return writeError(w, 404, "invoice not found");
  if (user.deniedInvoices.contains(*number)) return writeError(w, 403, "you may not change this invoice");
  auto body = json::Parse(r.body);
  const Value* status = body ? body->Lookup("status") : nullptr;
  const std::string* word = status ? status->AsText() : nullptr;
  // The two 400 answers here are plain text, unlike the JSON errors around them.
  if (!word) return writeText(w, 400, "expected a JSON object with a text \"status\"");
  if (!ValidInvoiceStatus(*word)) return writeText(w, 400, fmt::format("invalid status \"{}\"", *word));
  // SetStatus does its own lookup, and an empty result gets the same 404 as the check above.
  auto changed = invoices_.SetStatus(*number, *word);
  if (!changed) return writeError(w, 404, "invoice not found");
  writeData(w, std::move(*changed));
}

void Platform::searchJobs(http::ResponseWriter& w, const http::Request& r) {
  auto filter = ReadJobFilter(http::ParseQuery(r.rawQuery));
  if (!filter) return writeError(w, 400, filter.error().message);
  std::vector<const Job*> matches;
  // The fixed text around the list takes 20 characters, so 32 covers it, and each job adds its
  // length and a comma. Two jobs of 100 characters reserve 234 for a body of 221, so the string
  // need not grow while it is filled.
  std::size_t size = 32;
  for (const Job& job : jobs_) {
    if (!Matches(*filter, job)) continue;
    matches.push_back(&job);
    size += job.json.size() + 1;
  }
  std::string body;
  body.reserve(size);
  body += R"({"data":{"jobs":[)";
  for (const Job* job : matches) {
    // Each job appears once, so comparing pointers finds the first. With no matches the loop does
    // not run, and front() is not called on an empty vector.
    if (job != matches.front()) body += ',';
    body += job->json;
  }
  body += "]}}";
  writeJSONText(w, 200, body);
}

void Platform::jobPaperwork(http::ResponseWriter& w, std::string_view jobID) {
  auto id = readID(jobID);
  // An unknown job is a 404, while a known job without attachments gives an empty list.
  if (!id || !jobExists(*id)) return writeError(w, 404, "job not found");
  writeData(w, Value(paperwork_.AttachmentsFor(*id)));
}

void Platform::deleteAttachment(http::ResponseWriter& w, std::string_view attachmentID) {
  auto id = readID(attachmentID);
  // The erase itself tells whether the attachment was there, so deleting it a second time gives
  // 404.
  if (!id || !paperwork_.DeleteAttachment(*id)) return writeError(w, 404, "attachment not found");
  w.WriteHeader(204);
}

void Platform::jobDeficiencies(http::ResponseWriter& w, std::string_view jobID) {
  auto id = readID(jobID);
  // The job is checked first, because an empty list alone would not tell an unknown job from one
  // without deficiencies.
  if (!id || !jobExists(*id)) return writeError(w, 404, "job not found");
  writeData(w, Value(paperwork_.DeficienciesFor(*id)));
}

}  // namespace orvanta::sandbox
