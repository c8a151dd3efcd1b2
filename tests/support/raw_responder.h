#pragma once
// RawResponder answers every connection on a loopback port with the same bytes, exactly
// as given, and then closes it: for answers a real server would never write (no reason
// phrase, a body cut off, a broken status line).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvanta::testsupport {

class RawResponder {
 public:
  // RawResponder listens on 127.0.0.1 with a free port and answers with answer.
  explicit RawResponder(std::string answer);
  // ~RawResponder stops listening and waits for its thread.
  ~RawResponder();
  RawResponder(const RawResponder&) = delete;
  RawResponder& operator=(const RawResponder&) = delete;

  std::uint16_t port() const;
  // baseURL gives "http://127.0.0.1:PORT/api".
  std::string baseURL() const;
  // Requests gives the head (request line and header fields) of every request read, in order.
  std::vector<std::string> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::testsupport
