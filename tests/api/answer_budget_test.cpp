#include "internal/api/answer_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <optional>
#include <thread>

namespace orvanta::api {
namespace {

// waitUntilWaiting returns once count Take calls wait on budget; it decides nothing by time.
void waitUntilWaiting(const AnswerBudget& budget, std::size_t count) {
  while (budget.Waiting() < count) std::this_thread::yield();
}

// A share that does not fit waits until enough is given back, and then holds its bytes.
TEST(AnswerBudgetTest, WaitsForRoomThenGoesAhead) {
  AnswerBudget budget(100);
  std::optional<AnswerBudget::Share> first(budget.Take(60));
  std::atomic<bool> taken{false};
  std::thread second([&] {
    AnswerBudget::Share share = budget.Take(60);
    taken = true;
    EXPECT_EQ(budget.Held(), 60u);
  });
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(taken);
  EXPECT_EQ(budget.Held(), 60u);
  first.reset();
  second.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(budget.Held(), 0u);
  EXPECT_EQ(budget.Waiting(), 0u);
}

// A share larger than the whole budget is never refused: it goes ahead alone.
TEST(AnswerBudgetTest, LargerThanTheBudgetGoesAheadAlone) {
  AnswerBudget budget(100);
  std::optional<AnswerBudget::Share> small(budget.Take(10));
  std::atomic<bool> taken{false};
  std::thread large([&] {
    AnswerBudget::Share share = budget.Take(1000);
    taken = true;
    EXPECT_EQ(budget.Held(), 1000u);
  });
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(taken);
  small.reset();
  large.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(budget.Held(), 0u);
}

// Shares go ahead in the order they were asked for: a small one that would fit waits
// behind a large one that does not, so a stream of small answers cannot starve a large one.
// The two cannot be held at once, so the small one's turn comes only when the large one's
// share, and with it the large one's mark, is done.
TEST(AnswerBudgetTest, TurnsInOrder) {
  AnswerBudget budget(100);
  std::optional<AnswerBudget::Share> held(budget.Take(50));
  std::atomic<int> order{0};
  std::atomic<int> largeAt{0}, smallAt{0};
  std::thread large([&] {
    AnswerBudget::Share share = budget.Take(80);
    largeAt = ++order;
  });
  waitUntilWaiting(budget, 1);
  std::thread small([&] {
    AnswerBudget::Share share = budget.Take(30);
    smallAt = ++order;
  });
  waitUntilWaiting(budget, 2);
  EXPECT_EQ(order, 0);
  held.reset();
  large.join();
  small.join();
  EXPECT_EQ(largeAt, 1);
  EXPECT_EQ(smallAt, 2);
  EXPECT_EQ(budget.Held(), 0u);
}

// A share taken for an answer expects the whole budget until an answer is known, then the
// last answer it was fitted to, at least a sixteenth of the budget; fitting gives a surplus
// back at once.
TEST(AnswerBudgetTest, SharesForAnswersExpectTheLastAnswer) {
  AnswerBudget budget(1600);
  std::optional<AnswerBudget::Share> first(budget.TakeForAnswer());
  EXPECT_EQ(budget.Held(), 1600u);
  first->Fit(300);
  EXPECT_EQ(budget.Held(), 300u);
  std::optional<AnswerBudget::Share> second(budget.TakeForAnswer());
  EXPECT_EQ(budget.Held(), 600u);
  first.reset();
  second->Fit(10);
  EXPECT_EQ(budget.Held(), 10u);
  AnswerBudget::Share third = budget.TakeForAnswer();
  EXPECT_EQ(budget.Held(), 110u);
  second.reset();
  EXPECT_EQ(budget.Held(), 100u);
}

// Only the last share that ended counts, and only for answers as large as the one it was
// fitted to, from the moment it ended on; a share never fitted to an answer counts for none.
TEST(AnswerBudgetTest, GivenBackSinceNamesTheLastFittedShare) {
  using Clock = std::chrono::steady_clock;
  AnswerBudget budget(1000);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(budget.GivenBackSince(0, start - std::chrono::hours(1)));

  std::optional<AnswerBudget::Share> large(budget.Take(100));
  large->Fit(400);
  EXPECT_FALSE(budget.GivenBackSince(400, start)) << "still held";
  large.reset();
  const Clock::time_point ended = Clock::now();
  EXPECT_TRUE(budget.GivenBackSince(400, start));
  EXPECT_TRUE(budget.GivenBackSince(10, start));
  EXPECT_FALSE(budget.GivenBackSince(401, start));
  EXPECT_FALSE(budget.GivenBackSince(400, ended + std::chrono::seconds(1)));

  {
    AnswerBudget::Share unfitted = budget.Take(400);  // a search that got no answer
  }
  EXPECT_FALSE(budget.GivenBackSince(10, start));

  std::optional<AnswerBudget::Share> small(budget.TakeForAnswer());
  small->Fit(20);
  small.reset();
  EXPECT_TRUE(budget.GivenBackSince(20, start));
  EXPECT_FALSE(budget.GivenBackSince(400, start)) << "a later small share hides the large one";
}

// A share that grows to its answer waits for room ahead of later takes, even ones that
// would fit, since it holds an answer already received.
TEST(AnswerBudgetTest, GrowingGoesAheadOfLaterTakes) {
  AnswerBudget budget(100);
  std::optional<AnswerBudget::Share> other(budget.Take(50));
  std::atomic<bool> laterTaken{false};
  std::thread growing([&] {
    AnswerBudget::Share share = budget.Take(40);
    share.Fit(60);
    // Held until the later take is done, so that it sees whether the growth came first.
    while (!laterTaken) std::this_thread::yield();
  });
  waitUntilWaiting(budget, 1);
  std::size_t heldWhenTaken = 0;
  std::thread later([&] {
    AnswerBudget::Share share = budget.Take(5);
    heldWhenTaken = budget.Held();
    laterTaken = true;
  });
  waitUntilWaiting(budget, 2);
  EXPECT_FALSE(laterTaken);
  EXPECT_EQ(budget.Held(), 90u);
  other.reset();
  later.join();
  growing.join();
  EXPECT_EQ(heldWhenTaken, 65u);
  EXPECT_EQ(budget.Held(), 0u);
  EXPECT_EQ(budget.Waiting(), 0u);
}

// Shares that fill the budget and all wait to grow do not wait for each other forever: one
// grows past the budget, the other after it, and the budget is exceeded by one growth at
// most.
TEST(AnswerBudgetTest, SharesThatAllGrowDoNotDeadlock) {
  AnswerBudget budget(100);
  AnswerBudget::Share a = budget.Take(60);
  AnswerBudget::Share b = budget.Take(40);
  std::atomic<std::size_t> mostHeld{0};
  auto grow = [&](AnswerBudget::Share share) {
    share.Fit(80);
    mostHeld = std::max(mostHeld.load(), budget.Held());
  };
  std::thread first(grow, std::move(a));
  waitUntilWaiting(budget, 1);
  std::thread second(grow, std::move(b));
  first.join();
  second.join();
  EXPECT_LE(mostHeld, 140u);
  EXPECT_EQ(budget.Held(), 0u);
  EXPECT_EQ(budget.Waiting(), 0u);
}

}  // namespace
}  // namespace orvanta::api
