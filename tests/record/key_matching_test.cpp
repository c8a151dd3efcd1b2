#include "internal/record/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "internal/record/field_types.h"

namespace orvanta::record {
namespace {

// Keys has two keys that differ only in case, and keys of one, eight and seventeen bytes.
struct Keys {
  std::int64_t Upper = 0;
  std::int64_t Lower = 0;
  std::string Name;
  std::string Short;
  std::string Word;
  std::string Long;
  static constexpr std::string_view kName = "Keys";
  // clang-format off
  static constexpr auto kFields = Fields(
      Field{"Upper", "Id", &Keys::Upper},
      Field{"Lower", "id", &Keys::Lower},
      Field{"Name", "name", &Keys::Name},
      Field{"Short", "s", &Keys::Short},
      Field{"Word", "schedule", &Keys::Word},
      Field{"Long", "scheduledDateStart", &Keys::Long});
  // clang-format on
};

struct KeyCase {
  std::string name;
  std::string key;
  // field is the Go-style name of the field the key fills, or empty for none.
  std::string field;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class KeyIndexTest : public testing::TestWithParam<KeyCase> {};

// A key finds the field of the same key before one that differs only in case, the first
// of those otherwise, and nothing when it differs in any byte or in length.
TEST_P(KeyIndexTest, FindsTheField) {
  const std::size_t index = KeyIndex<Keys>(GetParam().key);
  const std::string found = index < kFieldCount<Keys> ? std::string(kNames<Keys>[index]) : "";
  EXPECT_EQ(found, GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyIndexTest,
                         testing::ValuesIn(std::vector<KeyCase>{
                             {"Exact", "id", "Lower"},
                             {"ExactOtherCase", "Id", "Upper"},
                             {"FoldedToFirst", "ID", "Upper"},
                             {"Folded", "NAME", "Name"},
                             {"OneByte", "s", "Short"},
                             {"Word", "schedule", "Word"},
                             {"Long", "scheduledDateStart", "Long"},
                             {"LongFolded", "SCHEDULEDDATESTART", "Long"},
                             {"Prefix", "nam", ""},
                             {"Longer", "names", ""},
                             {"Empty", "", ""},
                             {"FirstByte", "xchedule", ""},
                             {"MiddleByte", "schedu1e", ""},
                             {"LastByte", "scheduledDateStarx", ""},
                             {"DigitForLetter", "scheduledDate5tart", ""},
                         }),
                         [](const auto& info) { return info.param.name; });

// Decoding fills the field that each key finds, in document order; unknown keys are skipped.
TEST(KeyMatchingTest, DecodesByKey) {
  auto r = DecodeJSON<Keys>(R"({"ID":1,"id":2,"Id":3,"NAME":"n","S":"s","x":"ignored"})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Upper, 3);
  EXPECT_EQ(r->Lower, 2);
  EXPECT_EQ(r->Name, "n");
  EXPECT_EQ(r->Short, "s");
}

struct Pair {
  std::int64_t ID = 0;
  std::string Name;
  static constexpr std::string_view kName = "Pair";
  // clang-format off
  static constexpr auto kFields = Fields(Field{"ID", "id", &Pair::ID}, Field{"Name", "name", &Pair::Name});
  // clang-format on
};

struct Pairs {
  std::vector<Pair> Items;
  static constexpr std::string_view kName = "Pairs";
  // clang-format off
  static constexpr auto kFields = Fields(Field{"Items", "items", &Pairs::Items});
  // clang-format on
};

// Threads that decode records of one type at once, each with its members in another
// order, each fill every field right.
TEST(KeyMatchingTest, ThreadsWithOtherMemberOrders) {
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
        auto decoded = DecodeJSON<Pairs>(documents[t]);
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
}  // namespace orvanta::record
