#include "internal/handlers/web/late_release.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace orvanta::handlers::web {
namespace {

// Watched is a record that calls onDestroy from its destructor, on the thread that destroys it.
class Watched final : public Record {
 public:
  explicit Watched(std::function<void()> onDestroy) : onDestroy_(std::move(onDestroy)) {}
  ~Watched() override { onDestroy_(); }
  std::optional<Value> Field(std::string_view) const override { return std::nullopt; }
  std::string Describe(bool) const override { return "{}"; }

 private:
  std::function<void()> onDestroy_;
};

Value watched(std::function<void()> onDestroy) {
  return Value(std::shared_ptr<const Record>(std::make_shared<Watched>(std::move(onDestroy))));
}

// A value handed over is destroyed on the LateRelease's thread, not the caller's.
TEST(LateReleaseTest, DestroysOnItsOwnThread) {
  LateRelease releases;
  std::promise<std::thread::id> destroyedOn;
  releases.Release(watched([&] { destroyedOn.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(destroyedOn.get_future().get(), std::this_thread::get_id());
}

// While the thread destroys one value and another waits, a third is destroyed by the
// caller at once; the one that waits is destroyed by the time the LateRelease is.
TEST(LateReleaseTest, HoldsOneWaitingValueAtMost) {
  std::promise<void> firstStarted;
  std::promise<void> letFirstEnd;
  std::shared_future<void> firstMayEnd = letFirstEnd.get_future().share();
  std::optional<std::thread::id> secondOn;
  std::optional<std::thread::id> thirdOn;
  {
    LateRelease releases;
    releases.Release(watched([&] {
      firstStarted.set_value();
      firstMayEnd.wait();
    }));
    firstStarted.get_future().wait();
    releases.Release(watched([&] { secondOn = std::this_thread::get_id(); }));
    releases.Release(watched([&] { thirdOn = std::this_thread::get_id(); }));
    ASSERT_TRUE(thirdOn.has_value());
    EXPECT_EQ(*thirdOn, std::this_thread::get_id());
    EXPECT_FALSE(secondOn.has_value());
    letFirstEnd.set_value();
  }
  ASSERT_TRUE(secondOn.has_value());
  EXPECT_NE(*secondOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace orvanta::handlers::web
