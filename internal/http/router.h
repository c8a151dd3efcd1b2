#pragma once
// Router sends each request to the first registered route that matches its path and
// method. Paths are first put into canonical form (a request for another spelling is
// redirected with 301); a route that matches the path but not the method makes the
// answer 405 with an empty body; no match at all is the plain 404.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/fs/fs.h"
#include "internal/http/handler.h"

namespace orvanta::http {

// Match says how a route's pattern meets the request path: the whole path (Exact) or
// its beginning (Prefix).
enum class Match { Exact, Prefix };

class Router {
 public:
  // Router starts with an empty route table. It cleans paths, does not tolerate a
  // trailing slash (/jobs/ is not /jobs) and matches the decoded path, never the query.
  Router();

  // Handle adds a route. pattern is literal text except "{id}" (any name in braces),
  // which stands for one or more bytes none of which is "/". An empty methods list
  // admits every method; methods are compared exactly (HEAD is not GET). Routes are
  // tried in registration order.
  void Handle(std::string_view pattern, Match match, std::vector<std::string> methods, Handler handler);

  // Group adds a prefix route holding routes of its own, which are registered on the
  // returned Router with their full paths and tried in order. The group matches only when
  // one of its own routes does. mw wraps the handler of each of the group's routes, so it
  // runs for a request that fully matched one of them and for no other. The returned
  // Router stays valid as long as this one.
  Router& Group(std::string_view prefix, Middleware mw);

  // ServeHTTP answers r by the route table.
  void ServeHTTP(ResponseWriter& w, const Request& r) const;

  // AsHandler gives a Handler that serves with this router; the router must outlive it.
  Handler AsHandler() const;

 private:
  enum class Outcome { Matched, WrongMethod, NoMatch };
  struct Route {
    std::string pattern;
    Match match = Match::Exact;
    std::vector<std::string> methods;
    Handler handler;                // for a plain route, already wrapped by the group's middleware
    std::shared_ptr<Router> group;  // for a group route
  };

  Outcome find(const Request& r, const Handler*& handler) const;

  std::vector<Route> routes_;
  // wrap_ is the middleware of the enclosing groups, applied to every route added here.
  Middleware wrap_;
};

// StripPrefix removes prefix from the request's decoded path and from its raw path (when
// it has one) and passes a copy of the request to next; when either does not begin with
// prefix, the answer is the plain 404.
Handler StripPrefix(std::string prefix, Handler next);

// FileServer answers with the files of tree: the request path (with "/" put in front and
// cleaned) names a file, answered with its bytes, or a directory, answered with its
// index.html or else a listing. Ranges and conditional requests follow HTTP; the tree has
// no modification times, so no Last-Modified or ETag is sent.
Handler FileServer(fs::FS tree);

// CleanPath puts a URL path into canonical form: "/" in front, runs of slashes made one,
// "." segments dropped, ".." removing itself and the segment before it (nothing above the
// root), and a trailing slash kept only when the path had one and is not "/" itself.
std::string CleanPath(std::string_view p);

}  // namespace orvanta::http
