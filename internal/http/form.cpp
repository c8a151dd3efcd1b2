/*
 * Gathers form fields from the body and the query string into lists of values by key. ParseForm
 * chooses the body reader by Content-Type; readMultipart walks the parts and reuses parseMediaType
 * for each Content-Disposition, which has the same shape. A broken multipart body raises no error:
 * reading stops and the fields found so far are kept.
 */
#include "internal/http/form.h"

#include <optional>

#include "internal/http/token.h"
#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// mediaType holds a header value of the form "type/sub; name=value; ...", with the
// type lower-cased and parameter names lower-cased.
struct mediaType {
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;

  std::optional<std::string> param(std::string_view name) const {
    // When a parameter is repeated, the first one wins.
    for (const auto& [key, value] : params) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

// readParamValue reads a token or a quoted string (with backslash escapes) from s.
std::optional<std::string> readParamValue(std::string_view& s) {
  // On success s is moved past the value, so the caller goes on at the next separator: from
  // "a\"b"; x=1 this returns a"b and leaves ; x=1. An unclosed quote gives nothing.
  if (s.starts_with('"')) {
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
      char c = s[i];
      if (c == '\\' && i + 1 < s.size()) {
        out += s[++i];
      } else if (c == '"') {
        s.remove_prefix(i + 1);
        return out;
      } else {
        out += c;
      }
    }
    return std::nullopt;
  }
  std::size_t n = 0;
  while (n < s.size() && IsTokenByte(static_cast<unsigned char>(s[n]))) ++n;
  if (n == 0) return std::nullopt;
  std::string out(s.substr(0, n));
  s.remove_prefix(n);
  return out;
}

mediaType parseMediaType(std::string_view value) {
  mediaType out;
  std::size_t semi = value.find(';');
  // Without a semicolon semi is npos, and substr then takes the whole value.
  out.type = ascii::ToLower(trim(value.substr(0, semi)));
  if (semi == std::string_view::npos) return out;
  std::string_view rest = value.substr(semi + 1);
  while (true) {
    rest = trim(rest);
    if (rest.empty()) break;
    std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    std::string name = ascii::ToLower(trim(rest.substr(0, eq)));
    rest = trim(rest.substr(eq + 1));
    auto parsed = readParamValue(rest);
    // Parameters read before the broken one stay in the result.
    if (!parsed) break;
    out.params.emplace_back(std::move(name), std::move(*parsed));
    rest = trim(rest);
    if (!rest.starts_with(';')) break;
    rest.remove_prefix(1);
  }
  return out;
}

// lineEnd gives the position of the next line break in s from at, and its length
// (CRLF or a bare LF), or npos.
std::pair<std::size_t, std::size_t> lineEnd(std::string_view s, std::size_t at) {
  std::size_t lf = s.find('\n', at);
  if (lf == std::string_view::npos) return {std::string_view::npos, 0};
  // For "ab\r\n" read from 0 this gives position 2 and length 2. The test against at keeps a CR
  // before the starting point from being counted.
  if (lf > at && s[lf - 1] == '\r') return {lf - 1, 2};
  return {lf, 1};
}

// readMultipart adds the text fields of a multipart/form-data body to out; file parts
// (those with a file name) are left out.
void readMultipart(std::string_view body, std::string_view boundary, Values& out) {
  if (boundary.empty()) return;
  std::string delimiter = "--" + std::string(boundary);
  // The first delimiter stands at the start of the body or at the start of a line.
  std::size_t at = body.starts_with(delimiter) ? 0 : std::string_view::npos;
  if (at == std::string_view::npos) {
    // Searching from the LF finds lines ended by CRLF as well; the + 1 then puts at on the
    // delimiter itself.
    std::size_t found = body.find("\n" + delimiter);
    if (found == std::string_view::npos) return;
    at = found + 1;
  }
  // At the start of each round, at stands on the first byte of a delimiter.
  while (true) {
    at += delimiter.size();
    // Two dashes straight after the delimiter mark the end of the last part.
    if (body.substr(at).starts_with("--")) return;
    auto [end, breakLength] = lineEnd(body, at);
    if (end == std::string_view::npos) return;
    at = end + breakLength;

    std::optional<std::string> fieldName;
    bool isFile = false;
    while (true) {
      auto [headerEnd, headerBreak] = lineEnd(body, at);
      if (headerEnd == std::string_view::npos) return;
      std::string_view line = body.substr(at, headerEnd - at);
      at = headerEnd + headerBreak;
      if (line.empty()) break;
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      if (!ascii::EqualFold(trim(line.substr(0, colon)), "Content-Disposition")) continue;
      mediaType disposition = parseMediaType(line.substr(colon + 1));
      if (disposition.type != "form-data") continue;
      fieldName = disposition.param("name");
      isFile = disposition.param("filename").has_value();
    }

    std::size_t next = body.find("\n" + delimiter, at);
    // A part with no delimiter after it is cut short and is not added.
    if (next == std::string_view::npos) return;
    // The line break before a delimiter belongs to the delimiter: in "v\r\n--b" the content is
    // "v". The test against at keeps an empty part from reaching back into its headers.
    std::size_t contentEnd = next > at && body[next - 1] == '\r' ? next - 1 : next;
    if (fieldName && !isFile) out[*fieldName].emplace_back(body.substr(at, contentEnd - at));
    at = next + 1;
  }
}

bool methodHasForm(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

}  // namespace

Values ParseForm(const Request& r) {
  Values out;
  if (methodHasForm(r.method)) {
    mediaType contentType = parseMediaType(r.headers.Value("Content-Type"));
    if (contentType.type == "application/x-www-form-urlencoded") {
      out = ParseQuery(r.body);
    } else if (contentType.type == "multipart/form-data") {
      readMultipart(r.body, contentType.param("boundary").value_or(""), out);
    }
  }
  // Query values go behind body values of the same key. For other methods the body is ignored and
  // these are the only values.
  for (auto& [key, values] : ParseQuery(r.rawQuery)) {
    auto& target = out[key];
    target.insert(target.end(), values.begin(), values.end());
  }
  return out;
}

// The whole form is parsed on each call, so a handler that needs several fields does better to
// call ParseForm once. The text is copied out while the temporary Values still exists.
std::string FormValue(const Request& r, std::string_view key) { return std::string(First(ParseForm(r), key)); }

}  // namespace orvanta::http
