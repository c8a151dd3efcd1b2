#pragma once
// HeldAnswer is a slow platform whose pace the test sets: a FakePlatform answer that holds
// every request until the test releases them, then answers as programmed. It counts the
// requests it holds, now and at most at once, which are the platform connections busy
// with it. Requests are let go after kHoldAtMost in any case, so that a failing test ends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "internal/http/handler.h"
#include "tests/support/fake_platform.h"

namespace orvanta::testsupport {

class HeldAnswer {
 public:
  static constexpr std::chrono::seconds kHoldAtMost{60};

  // HeldAnswer answers with answer once released.
  explicit HeldAnswer(CannedAnswer answer);
  // ~HeldAnswer releases whatever it still holds.
  ~HeldAnswer();
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;

  // Handler gives the handler to program with FakePlatform::AnswerWith; it may outlive
  // this object.
  http::Handler Handler() const;
  // Release lets every held request be answered, and every later one at once.
  void Release();
  // Held gives the number of requests held now; MostHeld the most held at once.
  std::size_t Held() const;
  std::size_t MostHeld() const;
  // WaitHeld waits until n requests are held at once, for at most within; false when
  // they never were.
  bool WaitHeld(std::size_t n, std::chrono::milliseconds within) const;

 private:
  struct State {
    CannedAnswer answer;
    mutable std::mutex mu;
    std::condition_variable changed;
    bool released = false;     // guarded by mu
    std::size_t held = 0;      // guarded by mu
    std::size_t mostHeld = 0;  // guarded by mu
  };
  const std::shared_ptr<State> state_;
};

}  // namespace orvanta::testsupport
