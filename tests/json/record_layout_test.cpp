#include "internal/json/record_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/json/json_record.h"

namespace orvanta::json {
namespace {

// A key finds its own field before one that differs only in case, and another key nothing,
// whatever position it is asked at, the remembered ones and those beyond them.
TEST(RecordLayoutTest, FindsByKey) {
  RecordLayout layout({{"Id", 0, RecordLayout::Plain::Int64},
                       {"id", 8, RecordLayout::Plain::Int64},
                       {"name", 16, RecordLayout::Plain::Text}});
  for (std::size_t ordinal : {0u, 1u, 2u, 0u, 1u, 300u, 300u}) {
    ASSERT_NE(layout.Find("id", ordinal), nullptr);
    EXPECT_EQ(layout.Find("id", ordinal)->offset, 8u);
    EXPECT_EQ(layout.Find("Id", ordinal)->offset, 0u);
    EXPECT_EQ(layout.Find("ID", ordinal)->offset, 0u);
    ASSERT_NE(layout.Find("NAME", ordinal), nullptr);
    EXPECT_EQ(layout.Find("NAME", ordinal)->offset, 16u);
    EXPECT_EQ(layout.Find("nam", ordinal), nullptr);
    EXPECT_EQ(layout.Find("", ordinal), nullptr);
  }
}

// Keys of every length up to a few words are equal only when every byte is: a difference
// at any position, or in length, tells them apart.
TEST(SameKeyTest, EveryByteCounts) {
  for (std::size_t n = 0; n <= 26; ++n) {
    std::string a;
    for (std::size_t i = 0; i < n; ++i) a += static_cast<char>('a' + i % 26);
    const std::string b = a;
    EXPECT_TRUE(SameKey(a, b)) << n;
    EXPECT_FALSE(SameKey(a, b + "x")) << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = a;
      other[i] = 'Z';
      EXPECT_FALSE(SameKey(a, other)) << n << " at " << i;
    }
  }
}

struct Pair {
  std::int64_t ID = 0;
  std::string Name;
  static constexpr std::string_view kName = "Pair";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("Name", "name", self.Name);
  }
};

struct Pairs {
  std::vector<Pair> Items;
  static constexpr std::string_view kName = "Pairs";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) { v("Items", "items", self.Items); }
};

// Threads that decode records of one type at once, each with its members in another
// order, share what the layout remembers and still each fill every field right.
TEST(RecordLayoutTest, ThreadsWithOtherMemberOrders) {
  const std::vector<std::string> documents{
      R"({"items":[{"id":1,"name":"one"},{"id":1,"name":"one"}]})",
      R"({"items":[{"name":"two","id":2},{"name":"two","id":2}]})",
      R"({"items":[{"x":true,"name":"three","id":3},{"name":"three","id":3}]})",
  };
  std::vector<int> wrong(documents.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < documents.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::string want[] = {"one", "two", "three"};
      for (int round = 0; round < 2000; ++round) {
        auto decoded = DecodeRecord<Pairs>(documents[t]);
        if (!decoded || decoded->Items.size() != 2) {
          ++wrong[t];
          continue;
        }
        for (const Pair& p : decoded->Items) {
          if (p.ID != static_cast<std::int64_t>(t + 1) || p.Name != want[t]) ++wrong[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < documents.size(); ++t) EXPECT_EQ(wrong[t], 0) << documents[t];
}

}  // namespace
}  // namespace orvanta::json
