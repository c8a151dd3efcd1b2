#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/response.h"
#include "internal/http/router.h"
#include "internal/http/sniff.h"
#include "internal/http/url.h"
#include "internal/text/ascii.h"
#include "internal/text/html_escape.h"

namespace orvanta::http {
namespace {

// typeByExtension gives the media type of the few kinds of file that a web front end
// serves; other files are sniffed.
std::optional<std::string_view> typeByExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  std::size_t slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string ext = ascii::ToLower(name.substr(dot));
  struct Known {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Known kKnown[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
  for (const Known& k : kKnown) {
    if (ext == k.ext) return k.type;
  }
  return std::nullopt;
}

// lastSegment gives the last segment of a URL path, trailing slashes passed over ("/a/b/"
// gives "b"). Unlike a file's base name it splits at "/" alone: "\" is a plain byte in a URL.
std::string lastSegment(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  std::size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// localRedirect sends the client to a location relative to the request, keeping the query.
void localRedirect(ResponseWriter& w, const Request& r, std::string location) {
  if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
  w.Header().Set("Location", location);
  w.WriteHeader(301);
}

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

struct RangeRequest {
  enum class Kind { Whole, Ranges, Unsatisfiable } kind = Kind::Whole;
  std::vector<ByteRange> ranges;
};

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parseDecimal(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// parseRanges reads a Range header against a body of size bytes. A header that cannot
// be read is ignored (the whole body is sent); ranges that all lie beyond the end make
// the request unsatisfiable.
RangeRequest parseRanges(std::string_view header, std::uint64_t size) {
  RangeRequest out;
  if (header.empty()) return out;
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return out;
  std::string_view rangeList = header.substr(kUnit.size());
  bool noOverlap = false;
  std::vector<ByteRange> ranges;
  while (true) {
    std::size_t comma = rangeList.find(',');
    std::string_view one = trimBlanks(rangeList.substr(0, comma));
    if (!one.empty()) {
      std::size_t dash = one.find('-');
      if (dash == std::string_view::npos) return out;
      std::string_view first = trimBlanks(one.substr(0, dash));
      std::string_view last = trimBlanks(one.substr(dash + 1));
      if (first.empty()) {
        // A suffix range: the last N bytes.
        auto suffix = parseDecimal(last);
        if (!suffix) return out;
        if (*suffix == 0 || size == 0) {
          noOverlap = true;
        } else {
          std::uint64_t n = std::min(*suffix, size);
          ranges.push_back({size - n, n});
        }
      } else {
        auto start = parseDecimal(first);
        if (!start) return out;
        if (*start >= size) {
          noOverlap = true;
        } else if (last.empty()) {
          ranges.push_back({*start, size - *start});
        } else {
          auto end = parseDecimal(last);
          if (!end || *end < *start) return out;
          std::uint64_t endIncluded = std::min(*end, size - 1);
          ranges.push_back({*start, endIncluded - *start + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rangeList.remove_prefix(comma + 1);
  }
  if (ranges.empty()) {
    if (noOverlap) out.kind = RangeRequest::Kind::Unsatisfiable;
    return out;
  }
  out.kind = RangeRequest::Kind::Ranges;
  out.ranges = std::move(ranges);
  return out;
}

bool isGetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// ifMatchHolds reads If-Match: with no entity tags of our own, only "*" can match.
bool ifMatchHolds(std::string_view header) {
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    if (trimBlanks(header.substr(0, comma)) == "*") return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

void writeNotModified(ResponseWriter& w) {
  HeaderMap& h = w.Header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  w.WriteHeader(304);
}

void serveContent(ResponseWriter& w, const Request& r, std::string_view name, std::string_view content) {
  // Preconditions. Embedded files carry neither an entity tag nor a modification time, so
  // only the "*" forms can match anything.
  if (const std::string* ifMatch = r.headers.Get("If-Match"); ifMatch && !ifMatch->empty()) {
    if (!ifMatchHolds(*ifMatch)) {
      w.WriteHeader(412);
      return;
    }
  }
  if (const std::string* ifNoneMatch = r.headers.Get("If-None-Match"); ifNoneMatch && !ifNoneMatch->empty()) {
    if (ifMatchHolds(*ifNoneMatch)) {
      if (isGetOrHead(r)) {
        writeNotModified(w);
      } else {
        w.WriteHeader(412);
      }
      return;
    }
  }
  std::string_view rangeHeader = r.headers.Value("Range");
  // If-Range names a validator we cannot confirm, so the whole body is sent instead.
  if (!isGetOrHead(r) || r.headers.Has("If-Range")) rangeHeader = {};

  HeaderMap& h = w.Header();
  if (!h.Has("Content-Type")) {
    auto type = typeByExtension(name);
    h.Set("Content-Type", std::string(type ? *type : DetectContentType(content)));
  }
  std::uint64_t size = content.size();
  RangeRequest ranges = parseRanges(rangeHeader, size);
  if (ranges.kind == RangeRequest::Kind::Unsatisfiable) {
    h.Set("Content-Range", "bytes */" + std::to_string(size));
    Error(w, "invalid range: failed to overlap", 416);
    return;
  }
  int status = 200;
  std::string_view body = content;
  // Several ranges are answered with the whole body, which HTTP allows.
  if (ranges.kind == RangeRequest::Kind::Ranges && ranges.ranges.size() == 1) {
    const ByteRange& range = ranges.ranges.front();
    status = 206;
    body = content.substr(range.start, range.length);
    h.Set("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                               std::to_string(range.start + range.length - 1) + "/" + std::to_string(size));
  }
  h.Set("Accept-Ranges", "bytes");
  h.Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(status);
  if (r.method != "HEAD") w.Write(body);
}

// listingHref gives the link target of a directory entry: the path-escaped name, behind
// "./" when a colon would otherwise make it read as a URL scheme.
std::string listingHref(std::string_view name) {
  std::string escaped = PathEscape(name);
  std::size_t colon = escaped.find(':');
  if (colon != std::string::npos && escaped.find('/') > colon) escaped = "./" + escaped;
  return escaped;
}

void listDirectory(ResponseWriter& w, const std::vector<fs::Entry>& entries) {
  std::string body = "<pre>\n";
  for (const fs::Entry& entry : entries) {
    std::string name = entry.name + (entry.isDir ? "/" : "");
    body += "<a href=\"" + html::Escape(listingHref(name)) + "\">" + html::Escape(name) + "</a>\n";
  }
  body += "</pre>\n";
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.Write(body);
}

// treePath turns a cleaned URL path into a path of the tree ("/" is the tree's root ".").
std::string treePath(std::string_view cleaned) {
  while (!cleaned.empty() && cleaned.front() == '/') cleaned.remove_prefix(1);
  while (!cleaned.empty() && cleaned.back() == '/') cleaned.remove_suffix(1);
  return cleaned.empty() ? "." : std::string(cleaned);
}

void serveFile(ResponseWriter& w, const Request& r, const fs::FS& tree) {
  std::string urlPath = r.path.starts_with('/') ? r.path : "/" + r.path;
  // index.html is served as its directory, under the directory's own name.
  if (urlPath.ends_with("/index.html")) {
    localRedirect(w, r, "./");
    return;
  }
  std::string name = treePath(CleanPath(urlPath));
  if (!fs::FS::ValidPath(name)) {
    NotFound(w);
    return;
  }
  auto isDir = tree.IsDir(name);
  if (!isDir) {
    NotFound(w);
    return;
  }
  bool namedAsDirectory = urlPath.ends_with('/');
  if (*isDir && !namedAsDirectory) {
    localRedirect(w, r, lastSegment(urlPath) + "/");
    return;
  }
  if (!*isDir && namedAsDirectory) {
    localRedirect(w, r, "../" + lastSegment(urlPath));
    return;
  }
  if (*isDir) {
    std::string index = name == "." ? "index.html" : name + "/index.html";
    if (auto bytes = tree.ReadFile(index)) {
      serveContent(w, r, index, *bytes);
      return;
    }
    auto entries = tree.ReadDir(name);
    if (!entries) {
      Error(w, "Error reading directory", 500);
      return;
    }
    listDirectory(w, *entries);
    return;
  }
  auto bytes = tree.ReadFile(name);
  if (!bytes) {
    NotFound(w);
    return;
  }
  serveContent(w, r, name, *bytes);
}

}  // namespace

Handler FileServer(fs::FS tree) {
  return [tree = std::move(tree)](ResponseWriter& w, const Request& r) { serveFile(w, r, tree); };
}

}  // namespace orvanta::http
