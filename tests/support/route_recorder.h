#pragma once
// RouteRecorder hands out handlers and middleware that note, in order, which of them ran,
// for tests of what a route table sends where.

#include <mutex>
#include <string>
#include <vector>

#include "internal/http/handler.h"

namespace orvanta::testsupport {

class RouteRecorder {
 public:
  // Named gives a handler that notes name and answers "handled by <name>".
  http::Handler Named(std::string name) {
    return [this, name](http::ResponseWriter& w, const http::Request&) {
      note(name);
      w.Write("handled by " + name);
    };
  }
  // Gate gives a middleware that notes name and passes every request on.
  http::Middleware Gate(std::string name) {
    return [this, name](http::Handler next) {
      return [this, name, next](http::ResponseWriter& w, const http::Request& r) {
        note(name);
        next(w, r);
      };
    };
  }
  // Seen gives the names noted so far.
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void note(const std::string& what) {
    std::lock_guard lock(mu_);
    seen_.push_back(what);
  }
  // mu_ guards seen_, which the server's threads append to.
  std::mutex mu_;
  std::vector<std::string> seen_;
};

}  // namespace orvanta::testsupport
