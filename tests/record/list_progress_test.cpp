#include "internal/record/list_progress.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/record/field_types.h"

namespace orvanta::record {
namespace {

struct Item {
  std::int64_t ID = 0;
  std::string Name;
  std::vector<std::int64_t> Parts;
  static constexpr std::string_view kName = "Item";
  // clang-format off
  static constexpr auto kFields = Fields(
      Field{"ID", "id", &Item::ID},
      Field{"Name", "name", &Item::Name},
      Field{"Parts", "parts", &Item::Parts});
  // clang-format on
};

struct Box {
  std::vector<Item> Items;
  std::vector<std::int64_t> Counts;
  static constexpr std::string_view kName = "Box";
  // clang-format off
  static constexpr auto kFields = Fields(
      Field{"Items", "items", &Box::Items},
      Field{"Counts", "counts", &Box::Counts});
  // clang-format on
};

std::string itemsJSON(int from, int count) {
  std::string out = "[";
  for (int i = from; i < from + count; ++i) {
    out += (i > from ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"item )" +
           std::to_string(i) + R"( of a long enough list","parts":[1,2,3]})";
  }
  return out + "]";
}

// What the reader saw, read on the decoding's own terms.
struct Seen {
  std::vector<std::int64_t> ids;
  bool sawAll = false;
};

// decodeFollowed decodes text into box while a second thread follows its items.
Status decodeFollowed(const std::string& text, Box& box, Seen& seen, int throwAt = -1) {
  std::string padded = text;
  padded.reserve(text.size() + json::kReadPadding);
  padded.append(json::kReadPadding, '\0');
  padded.resize(text.size());
  ListProgress progress(ListProgress::Of<Item>{});
  auto reading = std::async(std::launch::async, [&] {
    return progress.Follow<Item>([&](const Item& item) {
      if (static_cast<int>(seen.ids.size()) == throwAt) throw std::runtime_error("reader failed");
      seen.ids.push_back(item.ID);
    });
  });
  Status st = DecodeJSONInto(json::PaddedText(padded), box, &progress, [] {});
  progress.Finish();
  try {
    seen.sawAll = reading.get();
  } catch (const std::runtime_error&) {
    seen.sawAll = false;
  }
  return st;
}

std::vector<std::int64_t> idsOf(const std::vector<Item>& items) {
  std::vector<std::int64_t> ids;
  for (const Item& item : items) ids.push_back(item.ID);
  return ids;
}

// The reader sees every item as decoded, in order; other lists (of numbers, the parts
// inside each item) are not followed.
TEST(ListProgressTest, ReaderSeesTheWholeList) {
  Box box;
  Seen seen;
  ASSERT_TRUE(decodeFollowed(R"({"counts":[4,5],"items":)" + itemsJSON(0, 1000) + "}", box, seen));
  EXPECT_TRUE(seen.sawAll);
  ASSERT_EQ(box.Items.size(), 1000u);
  EXPECT_EQ(seen.ids, idsOf(box.Items));
  EXPECT_EQ(box.Counts, (std::vector<std::int64_t>{4, 5}));
}

// When the list changes under the reader, it lets go and learns so; the list ends up as
// the document's last word on it.
TEST(ListProgressTest, ListChangingUnderTheReader) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int64_t> ids;
  };
  const std::vector<Case> cases = {
      {"named twice", R"({"items":)" + itemsJSON(0, 1000) + R"(,"items":)" + itemsJSON(5000, 3) + "}", {5000, 5001, 5002}},
      {"then null", R"({"items":)" + itemsJSON(0, 1000) + R"(,"Items":null})", {}},
      {"empty, then filled", R"({"items":[],"items":)" + itemsJSON(7, 2) + "}", {7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box box;
    Seen seen;
    ASSERT_TRUE(decodeFollowed(c.text, box, seen));
    EXPECT_FALSE(seen.sawAll);
    EXPECT_EQ(idsOf(box.Items), c.ids);
  }
}

// A decoding that fails part way has reported only items that were whole, and a reader
// that fails lets the decoding go on to its end.
TEST(ListProgressTest, FailuresOnEitherSide) {
  {
    Box box;
    Seen seen;
    std::string items = itemsJSON(0, 600);
    items.insert(items.size() - 1, R"(,{"id":"x"})");
    Status st = decodeFollowed(R"({"items":)" + items + "}", box, seen);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "json: cannot unmarshal string into field Item.id of type int64");
    EXPECT_LE(seen.ids.size(), 600u);
    for (std::size_t i = 0; i < seen.ids.size(); ++i) EXPECT_EQ(seen.ids[i], static_cast<std::int64_t>(i));
  }
  {
    Box box;
    Seen seen;
    ASSERT_TRUE(decodeFollowed(R"({"items":)" + itemsJSON(0, 1000) + R"(,"items":)" + itemsJSON(0, 10) + "}", box,
                               seen, 100));
    EXPECT_FALSE(seen.sawAll);
    EXPECT_EQ(box.Items.size(), 10u);
  }
}

}  // namespace
}  // namespace orvanta::record
