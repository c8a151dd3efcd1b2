#include "internal/handlers/web/section_pages.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "internal/api/api.h"
#include "internal/handlers/web/render.h"
#include "internal/http/response.h"
#include "internal/log/logger.h"
#include "internal/middleware/auth_middleware.h"
#include "internal/text/ascii.h"
#include "internal/tmpl/template.h"

namespace orvanta::handlers::web {
namespace {

constexpr std::string_view kLayoutPath = "templates/layout.html";
// kLayoutName is the layout's template: the root of a section's own set.
constexpr std::string_view kLayoutName = "layout.html";

Result<std::string> readFile(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p{std::string(path)};
  if (!std::filesystem::is_regular_file(p, ec)) {
    std::string why = ec                               ? ec.message()
                      : std::filesystem::exists(p, ec) ? "not a regular file"
                                                       : "no such file or directory";
    return Fail("open " + std::string(path) + ": " + ascii::LowerFirst(why));
  }
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in.good() && !in.eof()) return Fail("read " + std::string(path) + ": read failed");
  return bytes.str();
}

// parseSectionSet builds the page's own set: the layout file first (its template is the
// root), then the section's file, whose blocks win over the layout's.
Result<tmpl::Set> parseSectionSet(std::string_view partialPath) {
  tmpl::Set set;
  for (std::string_view path : {kLayoutPath, partialPath}) {
    Result<std::string> text = readFile(path);
    if (!text) return std::unexpected(text.error());
    if (Status st = set.ParseFile(path, *text); !st) return std::unexpected(st.error());
  }
  set.Finalize();
  return set;
}

}  // namespace

http::Handler embeddedSectionHandler(const tmpl::Set& templates, EmbeddedSection section) {
  return [&templates, section](http::ResponseWriter& w, const http::Request& r) {
    std::shared_ptr<api::Session> session = middleware::SessionFromContext(r);
    if (!session) return http::Error(w, "Unauthorized", 401);
    Value::Map data{{"Title", section.title}, {"Session", sessionValue(std::move(session))}};
    if (!section.view.empty()) data["View"] = section.view;
    renderPage(w, templates, r.IsHtmx() ? section.htmxTemplate : section.pageTemplate, Value(std::move(data)));
  };
}

http::Handler workingDirectorySectionHandler(std::string_view name, std::string title) {
  return [partialPath = "templates/partials/" + std::string(name) + ".html", title = std::move(title)](
             http::ResponseWriter& w, const http::Request& r) {
    Result<tmpl::Set> set = parseSectionSet(partialPath);
    if (!set) {
      // Missing or broken files are the operator's to fix; the browser gets a proper error
      // instead of a dropped connection.
      log::Printf("Template execution error: {}", set.error().message);
      return http::Error(w, "Internal Server Error", 500);
    }
    Value data(Value::Map{{"Title", title}});
    // A rendering failure leaves whatever was written, as the page's own layout decides.
    (void)render(w, *set, r.IsHtmx() ? "content" : kLayoutName, data);
  };
}

}  // namespace orvanta::handlers::web
