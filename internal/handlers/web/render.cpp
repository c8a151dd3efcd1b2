/*
 * Runs templates and writes their output to the response, and wraps data in records that templates
 * can read. Output is collected in a string first and then written, even when the template failed
 * partway. The session record holds its Session by shared pointer and formats the access time
 * whenever it is asked for.
 */
#include "internal/handlers/web/render.h"

#include <string>

#include <fmt/chrono.h>

#include "internal/api/api.h"
#include "internal/http/response.h"
#include "internal/log/logger.h"

namespace orvanta::handlers::web {
namespace {

class EmptyRecord final : public Record {
 public:
  std::optional<Value> Field(std::string_view) const override { return std::nullopt; }
  std::string Describe(bool) const override { return "{}"; }
};

class SessionRecord final : public Record {
 public:
  explicit SessionRecord(std::shared_ptr<api::Session> s) : session_(std::move(s)) {}
  std::optional<Value> Field(std::string_view name) const override {
    if (name == "LastAccessed") return Value(lastAccessedText());
    return std::nullopt;
  }
  std::string Describe(bool withNames) const override {
    return withNames ? "{LastAccessed:" + lastAccessedText() + "}" : "{" + lastAccessedText() + "}";
  }

 private:
  std::string lastAccessedText() const {
    // Cutting to whole seconds keeps fractions out of %S: 12:00:05.750 shows as 12:00:05 UTC.
    auto t = std::chrono::time_point_cast<std::chrono::seconds>(session_->LastAccessed());
    return fmt::format("{:%Y-%m-%d %H:%M:%S} UTC", t);
  }
  std::shared_ptr<api::Session> session_;
};

}  // namespace

Status render(http::ResponseWriter& w, const tmpl::Set& set, std::string_view name, const Value& data) {
  std::string buffer;
  Status st = set.Execute(buffer, name, data);
  // Skipping an empty buffer leaves the response untouched when a template fails before producing
  // anything, so the caller can still send a whole error answer.
  if (!buffer.empty()) w.Write(buffer);
  return st;
}

void renderPage(http::ResponseWriter& w, const tmpl::Set& set, std::string_view name, const Value& data) {
  if (Status st = render(w, set, name, data); !st) {
    log::Printf("Template execution error: {}", st.error().message);
    http::Error(w, "Internal Server Error", 500);
  }
}

Value emptyRecord() {
  // One instance, built on first use, serves every call; it holds no state.
  static const std::shared_ptr<const Record> record = std::make_shared<EmptyRecord>();
  return Value(record);
}

Value sessionValue(std::shared_ptr<api::Session> session) {
  return Value(std::shared_ptr<const Record>(std::make_shared<SessionRecord>(std::move(session))));
}

}  // namespace orvanta::handlers::web
