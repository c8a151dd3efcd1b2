#include "internal/api/answer_budget.h"

#include <gtest/gtest.h>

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
    AnswerBudget::Share share = budget.Take(10);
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

}  // namespace
}  // namespace orvanta::api
