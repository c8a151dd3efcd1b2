#include "internal/handlers/web/invoices.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "internal/api/api.h"
#include "internal/handlers/web/login.h"
#include "internal/handlers/web/render.h"
#include "internal/http/response.h"
#include "internal/http/url.h"
#include "internal/json/json_writer.h"
#include "internal/log/logger.h"
#include "internal/middleware/auth_middleware.h"
#include "internal/unicode/utf8.h"

namespace orvanta::handlers::web {

const std::array<StatusButton, 6> statusButtons = {{
    {"draft", "Draft Invoice", "success-button", "Are you sure you want to draft this invoice?"},
    {"ok", "Ok Invoice", "success-button", "Are you sure you want to mark this invoice as OK?"},
    {"failed", "Fail Invoice", "caution-button", "Are you sure you want to fail this invoice?"},
    {"pending_accounting", "Pending Invoice", "caution-button",
     "Are you sure you want to mark this invoice as pending?"},
    {"processed", "Process Invoice", "warning-button", "Are you sure you want to process this invoice?"},
    {"void", "Void Invoice", "warning-button", "Are you sure you want to void this invoice?"},
}};

const std::array<std::string_view, 6> validStatuses = {"draft",     "failed", "ok", "pending_accounting",
                                                       "processed", "void"};

namespace {

// decodeRune reads one code point at s[i], giving it and its length; a byte that starts
// no well-formed sequence reads as U+FFFD with length 1 (it is never white space).
std::pair<char32_t, std::size_t> decodeRune(std::string_view s, std::size_t i) {
  char32_t code = 0;
  const std::size_t n = unicode::DecodeRune(s, i, code);
  if (n == 0) return {0xFFFD, 1};
  return {code, n};
}

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// trimSpace removes Unicode white space from both ends.
std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto [cp, n] = decodeRune(s, start);
    if (!isUnicodeSpace(cp)) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last sequence.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
    auto [cp, n] = decodeRune(s, begin);
    if (begin + n != end || !isUnicodeSpace(cp)) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

Value buttonValue(const StatusButton& b, std::string_view invoiceID) {
  Value::Map m;
  m["Action"] = "/" + std::string(b.Status) + "-invoice/" + std::string(invoiceID);
  m["Label"] = b.Label;
  m["Class"] = b.Class;
  m["ConfirmText"] = b.ConfirmText;
  return Value(std::move(m));
}

// formatID writes a number with no fractional digits, as "%.0f" does.
std::string formatID(double d) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", d);
  return buf;
}

void renderSearchMessage(http::ResponseWriter& w, const tmpl::Set& templates, bool failed, std::string message,
                         std::string_view term) {
  Value::Map data;
  data[failed ? "Error" : "NotFound"] = true;
  data["ErrorMsg"] = std::move(message);
  data["SearchTerm"] = term;
  w.WriteHeader(200);
  // The status is already sent; a rendering failure can only leave the fragment short.
  (void)render(w, templates, "invoice_search_results", Value(std::move(data)));
}

// lookupFailureMessage gives what the search shows for a failed lookup of term. Only a
// platform 404 or an answer that holds no invoice means that nothing was found; a platform
// that could not be reached or could not answer is never shown as "No invoice found".
std::string lookupFailureMessage(const Error& e, const std::string& term) {
  if (e.message.find("access forbidden") != std::string::npos)
    return "You do not have permission to view this invoice.";
  if (e.status == 0) {
    // No whole answer arrived: the request failed or the transfer broke off.
    if (e.message.starts_with("error making request: ") || e.message.starts_with("error reading response body: ")) {
      return "The platform could not be reached. Please try again.";
    }
    return "No invoice found for: " + term;  // the body held no invoice
  }
  if (e.status == 404) return "No invoice found for: " + term;
  // A 5xx, and any other status the lookup does not expect (a refusal is no "not found").
  return "The platform could not answer. Please try again.";
}

}  // namespace

Value::List getInvoiceStatusButtons(std::string_view invoiceID, std::string_view currentStatus) {
  Value::List buttons;
  if (currentStatus == "void") return buttons;
  if (currentStatus == "processed") {
    for (const StatusButton& b : statusButtons) {
      if (b.Status == "void") {
        buttons.push_back(buttonValue(b, invoiceID));
        break;
      }
    }
    return buttons;
  }
  for (const StatusButton& b : statusButtons) {
    log::Debug("btn status: " + std::string(b.Status) + ", curr status: " + std::string(currentStatus));
    if (b.Status != currentStatus) buttons.push_back(buttonValue(b, invoiceID));
  }
  return buttons;
}

http::Handler InvoicesHandler(api::SessionStore& sessions, const tmpl::Set& templates) {
  return [&sessions, &templates](http::ResponseWriter& w, const http::Request& r) {
    std::shared_ptr<api::Session> session = middleware::SessionFromContext(r);
    if (!session) return http::Error(w, "Unauthorized", 401);
    if (r.method == "GET") return handleInvoiceSearch(w, r, session, sessions, templates);
    renderPage(w, templates, r.IsHtmx() ? "content" : "layout.html", Value(Value::Map{{"Title", "Invoices"}}));
  };
}

void handleInvoiceSearch(http::ResponseWriter& w, const http::Request& r, const std::shared_ptr<api::Session>& session,
                         api::SessionStore& sessions, const tmpl::Set& templates) {
  http::Values query = http::ParseQuery(r.rawQuery);
  std::string term(trimSpace(http::First(query, "search")));
  if (term.empty()) {
    log::Line("Empty search term, returning empty response");
    w.WriteHeader(200);
    return;
  }

  log::Printf("Searching for invoice with term: {}", term);
  Result<std::optional<Value>> found = session->GetInvoice(term);
  if (!found) {
    if (found.error().status == 401) return platformEndedSession(w, r, sessions);
    log::Printf("Error fetching invoice: {}", found.error().message);
    return renderSearchMessage(w, templates, true, lookupFailureMessage(found.error(), term), term);
  }
  if (!found->has_value()) {
    log::Printf("No invoice found for: {}", term);
    return renderSearchMessage(w, templates, false, "No invoice found for: " + term, term);
  }

  Value invoice = std::move(**found);
  Value::Map& fields = *invoice.AsMap();
  if (auto it = fields.find("id"); it != fields.end() && it->second.AsNumber()) {
    it->second = formatID(*it->second.AsNumber());
  }
  const Value* id = invoice.Lookup("id");
  const Value* status = invoice.Lookup("status");
  const std::string* idText = id ? id->AsText() : nullptr;
  const std::string* statusText = status ? status->AsText() : nullptr;
  if (idText && statusText) {
    fields["buttons"] = getInvoiceStatusButtons(*idText, *statusText);
  } else {
    // Without a usable id or status no button could name its target or be chosen
    // correctly, so the invoice is shown without any.
    log::Printf("Invoice key \"{}\" is missing or not text, showing the invoice without status buttons",
                idText ? "status" : "id");
    fields.erase("buttons");
  }

  Status st = render(w, templates, "invoice_search_results", invoice);
  if (!st) {
    log::Printf("Error executing template: {}", st.error().message);
    http::Error(w, "Internal Server Error", 500);
  }
}

namespace {

void updateInvoiceStatus(http::ResponseWriter& w, const http::Request& r, api::SessionStore& sessions,
                         const tmpl::Set& templates) {
  std::shared_ptr<api::Session> session = middleware::SessionFromContext(r);
  if (!session) return http::Error(w, "Unauthorized", 401);
  if (r.method != "PUT") return http::Error(w, "Method not allowed", 405);

  std::vector<std::string_view> pieces;
  std::string_view path = r.path;
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() < 3) return http::Error(w, "Invalid request", 400);

  std::string invoiceID(pieces.back());
  std::string_view statusWord = pieces[pieces.size() - 2];
  if (statusWord.ends_with("-invoice")) statusWord.remove_suffix(std::string_view("-invoice").size());
  // The route table never passes "." or ".." (it cleans the path first); sent as is they
  // would name another platform endpoint.
  if (invoiceID.empty() || invoiceID == "." || invoiceID == "..") return http::Error(w, "Invalid invoice ID", 400);
  if (std::find(validStatuses.begin(), validStatuses.end(), statusWord) == validStatuses.end()) {
    return http::Error(w, "Invalid status", 400);
  }

  std::string requestBody = json::Write(Value(Value::Map{{"status", statusWord}}));
  auto answer = session->DoRequest("PUT", "/invoice/" + http::PathSegmentEscape(invoiceID), requestBody);
  if (!answer) {
    log::Printf("Error updating invoice status: {}", answer.error().message);
    return http::Error(w, "Error updating invoice status: " + answer.error().message, 500);
  }
  if (answer->status == 401) return platformEndedSession(w, r, sessions);
  if (answer->status != 200) {
    // A failed read leaves the part that arrived, which is still the best explanation.
    log::Printf("Failed to update invoice status: {}", answer->body);
    return http::Error(w, "Failed to update invoice status: " + answer->body, answer->status);
  }

  Result<std::optional<Value>> updated = session->GetInvoice(invoiceID);
  if (!updated) {
    if (updated.error().status == 401) return platformEndedSession(w, r, sessions);
    log::Printf("Error fetching updated invoice: {}", updated.error().message);
    return http::Error(w, "Error fetching updated invoice: " + updated.error().message, 500);
  }
  Value invoice = updated->has_value() ? std::move(**updated) : Value(Value::Map{});
  log::Printf("Updated invoice after status change to {}: {}", statusWord, Describe(invoice, true));
  Status st = render(w, templates, "invoice_search_results", invoice);
  if (!st) {
    log::Printf("Error executing template: {}", st.error().message);
    http::Error(w, "Error rendering template", 500);
  }
}

}  // namespace

http::Handler UpdateInvoiceStatusHandler(api::SessionStore& sessions, const tmpl::Set& templates) {
  return [&sessions, &templates](http::ResponseWriter& w, const http::Request& r) {
    updateInvoiceStatus(w, r, sessions, templates);
  };
}

}  // namespace orvanta::handlers::web
