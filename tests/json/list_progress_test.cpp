#include "internal/json/list_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "internal/json/json_record.h"
#include "internal/parallel/side_task.h"

// A reader on a second thread follows a list while the decoder fills it. These run under
// the thread checker with the other concurrency tests.
namespace orvanta::json {
namespace {

struct Item {
  std::int64_t ID = 0;
  std::string Name;

  static constexpr std::string_view kName = "Item";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("Name", "name", self.Name);
  }
};

struct Items {
  std::vector<Item> List;

  static constexpr std::string_view kName = "Items";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("List", "list", self.List);
  }
};

std::string itemsText(int from, int count) {
  std::string text = "[";
  for (int i = from; i < from + count; ++i) {
    text += (i != from ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"item )" +
            std::to_string(i) + "\"}";
  }
  return text + "]";
}

// followWhileDecoding decodes text into out while a second thread follows its list; it
// gives what the reader saw (each ID and name) and whether it saw the whole list.
template <class Record>
std::pair<std::vector<std::string>, bool> followWhileDecoding(const std::string& text, Record& out, Status& st) {
  ListProgress progress(ListProgress::Of<Item>{});
  std::vector<std::string> seen;
  parallel::SideTask<bool> reading([&] {
    return progress.Follow<Item>([&](const Item& item) { seen.push_back(std::to_string(item.ID) + " " + item.Name); });
  });
  st = DecodeRecordInto(PaddedText(text), out, &progress);
  progress.Finish();
  bool whole = reading.Get();
  return {seen, whole};
}

std::vector<std::string> names(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& item : items) out.push_back(std::to_string(item.ID) + " " + item.Name);
  return out;
}

struct FollowCase {
  std::string name;
  std::string text;
  bool whole;  // whether the reader sees the whole list as decoded
};

class ListFollowTest : public testing::TestWithParam<FollowCase> {};

// The reader sees every element in order when the list is filled once; when the document
// names the list again, the reader is told that the list changed under it, and the
// decoded result is the later list, as without a reader.
TEST_P(ListFollowTest, ReadsWhatWasDecoded) {
  Items decoded;
  Status st;
  auto [seen, whole] = followWhileDecoding(GetParam().text, decoded, st);
  ASSERT_TRUE(st) << st.error().message;
  Result<Items> alone = DecodeRecord<Items>(std::string_view(GetParam().text));
  ASSERT_TRUE(alone);
  EXPECT_EQ(names(decoded.List), names(alone->List));
  EXPECT_EQ(whole, GetParam().whole);
  if (whole) {
    EXPECT_EQ(seen, names(decoded.List));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListFollowTest,
    testing::ValuesIn(std::vector<FollowCase>{
        {"Empty", R"({"list":[]})", true},
        {"Missing", R"({"other":1})", true},
        {"Null", R"({"list":null})", true},
        {"One", R"({"list":)" + itemsText(0, 1) + "}", true},
        {"StretchAndOne", R"({"list":)" + itemsText(0, 65) + "}", true},
        {"Thousands", R"({"list":)" + itemsText(0, 5000) + "}", true},
        {"NamedTwice", R"({"list":)" + itemsText(0, 3000) + R"(,"list":)" + itemsText(7000, 10) + "}", false},
        {"OtherSpellingLater", R"({"list":)" + itemsText(0, 3000) + R"(,"LIST":)" + itemsText(7000, 2) + "}", false},
        {"NullLater", R"({"list":)" + itemsText(0, 3000) + R"(,"list":null})", false},
    }),
    [](const auto& info) { return info.param.name; });

// A failure part of the way through leaves the reader to finish without harm; what it
// saw is the decoded part.
TEST(ListFollowFailureTest, FailureInTheList) {
  Items decoded;
  Status st;
  std::string text = itemsText(0, 3000);
  text.insert(text.size() - 1, R"(,{"id":"x"})");
  auto [seen, whole] = followWhileDecoding(R"({"list":)" + text + "}", decoded, st);
  ASSERT_FALSE(st);
  EXPECT_LE(seen.size(), 3000u);
  (void)whole;
}

// Room for many elements reserved up front; a list longer than the room that the decoder
// reserves has to move its elements, and the reader lets go of them first.
struct Bulky {
  std::int64_t ID = 0;
  char room[4000];
  Bulky() {}  // leaves room untouched

  static constexpr std::string_view kName = "Bulky";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
  }
};

struct BulkyList {
  std::vector<Bulky> List;

  static constexpr std::string_view kName = "BulkyList";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("List", "list", self.List);
  }
};

TEST(ListFollowGrowthTest, OutgrowingTheRoomStopsTheReader) {
  const int count = static_cast<int>((std::size_t{64} << 20) / sizeof(Bulky)) + 100;
  std::string text = R"({"list":[)";
  for (int i = 0; i < count; ++i) text += (i ? R"(,{"id":)" : R"({"id":)") + std::to_string(i) + "}";
  text += "]}";
  BulkyList decoded;
  ListProgress progress(ListProgress::Of<Bulky>{});
  std::int64_t sum = 0;
  parallel::SideTask<bool> reading([&] { return progress.Follow<Bulky>([&](const Bulky& b) { sum += b.ID; }); });
  Status st = DecodeRecordInto(PaddedText(text), decoded, &progress);
  progress.Finish();
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_FALSE(reading.Get());
  ASSERT_EQ(decoded.List.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(decoded.List.back().ID, count - 1);
}

// Changing returns only once the reader has let go of the element it was reading.
TEST(ListProgressTest, ChangingWaitsForTheReader) {
  std::vector<Item> items(200);
  ListProgress progress(ListProgress::Of<Item>{});
  std::atomic<bool> inRead{false};
  std::atomic<bool> readerLetGo{false};
  parallel::SideTask<bool> reading([&] {
    return progress.Follow<Item>([&](const Item&) {
      inRead.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      readerLetGo.store(true);
      inRead.store(false);
    });
  });
  progress.Starting();
  progress.Filled(items.data(), items.size(), true);
  while (!inRead.load()) std::this_thread::yield();
  progress.Changing();
  EXPECT_TRUE(readerLetGo.load());
  EXPECT_FALSE(inRead.load());
  progress.Finish();
  EXPECT_FALSE(reading.Get());
}

// A reader that starts after the decoding has finished reads the whole list at once.
TEST(ListProgressTest, LateReaderReadsAll) {
  std::vector<Item> items(100);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].ID = static_cast<std::int64_t>(i);
  ListProgress progress(ListProgress::Of<Item>{});
  progress.Starting();
  for (std::size_t n = 1; n <= items.size(); ++n) progress.Filled(items.data(), n);
  progress.Filled(items.data(), items.size(), true);
  progress.Finish();
  std::int64_t sum = 0;
  EXPECT_TRUE(progress.Follow<Item>([&](const Item& item) { sum += item.ID; }));
  EXPECT_EQ(sum, 4950);
}

}  // namespace
}  // namespace orvanta::json
