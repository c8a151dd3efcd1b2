#pragma once
// Error is the value every fallible operation gives back instead of throwing:
// a plain lower-case message text, optionally wrapping the error that caused it.

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace orvanta {

struct Error {
  // message is the whole text, prefix and cause included ("error making request: ...").
  std::string message;
  // cause is the wrapped error, kept reachable when a message was built with "%w".
  std::shared_ptr<const Error> cause;
  // status is the HTTP status of the platform answer that this error reports as unexpected
  // (a 401 or a 500, say), 0 when the error is about anything else. Wrapping keeps it.
  int status = 0;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}

  // Wrap builds "prefix" + cause.message and keeps cause reachable.
  static Error Wrap(std::string prefix, Error inner) {
    Error e(std::move(prefix) + inner.message);
    e.status = inner.status;
    e.cause = std::make_shared<const Error>(std::move(inner));
    return e;
  }

  const std::string& text() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;

// Status is the result of an operation that gives nothing but success or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

}  // namespace orvanta
