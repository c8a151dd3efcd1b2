/*
 * Dispatches a request to the first registered route that fits its path and method. Handle and
 * Group fill an ordered list, where a group is a nested router behind a prefix, and middleware is
 * wrapped around a handler at registration rather than per request. ServeHTTP redirects unclean
 * paths first, then find walks the list and its groups. Handlers are called through pointers into
 * that list, so routes must not be added while requests are served.
 */
#include "internal/http/router.h"

#include <algorithm>

#include "internal/http/response.h"
#include "internal/http/url.h"

namespace orvanta::http {
namespace {

// matchPattern reports whether pattern covers path from position pi/si on: the whole
// rest of path for Exact, a beginning of it for Prefix. A brace variable takes one or
// more bytes other than "/"; every length is tried, so a variable may be followed by
// literal text in the same segment.
bool matchPattern(std::string_view pattern, std::string_view path, Match match) {
  while (!pattern.empty()) {
    if (pattern.front() == '{') {
      std::size_t close = pattern.find('}');
      if (close != std::string_view::npos) {
        std::string_view rest = pattern.substr(close + 1);
        // The variable stops at the next "/" or the end of path. An empty segment gives zero and
        // skips the loop, so it matches nothing.
        std::size_t segmentEnd = std::min(path.find('/'), path.size());
        // Longest first, then shorter until the rest fits: "{a}-x" on "b-c-x" settles on "b-c".
        // The value taken is not kept.
        for (std::size_t take = segmentEnd; take >= 1; --take) {
          if (matchPattern(rest, path.substr(take), match)) return true;
        }
        return false;
      }
    }
    if (path.empty() || path.front() != pattern.front()) return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
  }
  // A prefix need not end at a segment border: "/app" also covers "/apple".
  return match == Match::Prefix || path.empty();
}

bool methodAllowed(const std::vector<std::string>& methods, std::string_view method) {
  // An empty list admits all methods. Names are compared exactly, so a route listing GET does not
  // admit HEAD.
  return methods.empty() || std::find(methods.begin(), methods.end(), method) != methods.end();
}

}  // namespace

// Resolves empty, "." and ".." segments on a stack: "/a//b/../c/" gives "/a/c/". A ".." at the
// root is dropped, and the result starts with "/".
std::string CleanPath(std::string_view p) {
  if (p.empty()) return "/";
  bool trailingSlash = p.back() == '/';
  std::vector<std::string_view> segments;
  std::size_t at = 0;
  while (at <= p.size()) {
    std::size_t slash = p.find('/', at);
    if (slash == std::string_view::npos) slash = p.size();
    std::string_view segment = p.substr(at, slash - at);
    at = slash + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  if (out.empty()) return "/";
  if (trailingSlash) out += '/';
  return out;
}

Router::Router() = default;

void Router::Handle(std::string_view pattern, Match match, std::vector<std::string> methods, Handler handler) {
  Route route;
  route.pattern = std::string(pattern);
  route.match = match;
  route.methods = std::move(methods);
  route.handler = wrap_ ? wrap_(std::move(handler)) : std::move(handler);
  routes_.push_back(std::move(route));
}

Router& Router::Group(std::string_view prefix, Middleware mw) {
  auto group = std::make_shared<Router>();
  Middleware outer = wrap_;
  if (outer && mw) {
    // The outer middleware wraps the group's own, so it sees the request first. Nested groups
    // inherit the combined wrapper.
    group->wrap_ = [outer, mw](Handler h) { return outer(mw(std::move(h))); };
  } else {
    group->wrap_ = mw ? mw : outer;
  }
  Route route;
  route.pattern = std::string(prefix);
  route.match = Match::Prefix;
  route.group = group;
  routes_.push_back(std::move(route));
  // The reference stays valid when routes_ grows, because the group lives on the heap and its
  // route shares ownership.
  return *group;
}

Router::Outcome Router::find(const Request& r, const Handler*& handler) const {
  Outcome outcome = Outcome::NoMatch;
  for (const Route& route : routes_) {
    if (!matchPattern(route.pattern, r.path, route.match)) continue;
    if (route.group) {
      // The group sees the full path, so its patterns must repeat the prefix.
      Outcome inner = route.group->find(r, handler);
      if (inner == Outcome::Matched) return inner;
      // A wrong method is remembered, not final: a later route may still match, and 405 results
      // only if none does.
      if (inner == Outcome::WrongMethod) outcome = inner;
      continue;
    }
    if (methodAllowed(route.methods, r.method)) {
      handler = &route.handler;
      return Outcome::Matched;
    }
    outcome = Outcome::WrongMethod;
  }
  return outcome;
}

void Router::ServeHTTP(ResponseWriter& w, const Request& r) const {
  std::string cleaned = CleanPath(r.path);
  // CleanPath leaves its own result unchanged, so a clean path passes straight on to matching.
  if (cleaned != r.path) {
    std::string location = PathEscape(cleaned);
    if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
    w.Header().Set("Location", location);
    w.WriteHeader(301);
    return;
  }
  const Handler* handler = nullptr;
  switch (find(r, handler)) {
    case Outcome::Matched: (*handler)(w, r); return;
    case Outcome::WrongMethod: w.WriteHeader(405); return;
    case Outcome::NoMatch: NotFound(w); return;
  }
}

Handler Router::AsHandler() const {
  // Captures the router by pointer, so it must outlive the handler and stay at its address.
  return [this](ResponseWriter& w, const Request& r) { ServeHTTP(w, r); };
}

Handler StripPrefix(std::string prefix, Handler next) {
  return [prefix = std::move(prefix), next = std::move(next)](ResponseWriter& w, const Request& r) {
    bool pathFits = r.path.starts_with(prefix);
    // The encoded path must start with the same literal text, or both could not be cut by the same
    // length.
    bool rawPathFits = r.rawPath.empty() || r.rawPath.starts_with(prefix);
    if (!pathFits || !rawPathFits) {
      NotFound(w);
      return;
    }
    // The request is const, so a full copy, body included, carries the shorter paths: with prefix
    // "/f", "/f/a%2Fb" becomes "/a%2Fb" in rawPath and "/a/b" in path. Its target keeps the
    // prefix.
    Request shortened = r;
    shortened.path = r.path.substr(prefix.size());
    if (!r.rawPath.empty()) shortened.rawPath = r.rawPath.substr(prefix.size());
    next(w, shortened);
  };
}

}  // namespace orvanta::http
