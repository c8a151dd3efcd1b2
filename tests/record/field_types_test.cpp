#include "internal/record/field_types.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvanta::record {
namespace {

struct Inner {
  std::int64_t ID = 0;
  std::string Name;
  static constexpr std::string_view kName = "Inner";
  // clang-format off
  static constexpr auto kFields = Fields(
      Field{"ID", "id", &Inner::ID},
      Field{"Name", "name", &Inner::Name});
  // clang-format on
};

struct Outer {
  std::int64_t ID = 0;
  std::optional<std::string> CustomName;
  double Price = 0;
  bool Released = false;
  std::vector<std::string> Visibility;
  Inner Owner;
  std::vector<Inner> Tags;
  std::optional<Inner> Terms;
  std::optional<std::int64_t> WindowEnd;
  static constexpr std::string_view kName = "Outer";
  // clang-format off
  static constexpr auto kFields = Fields(
      Field{"ID", "id", &Outer::ID},
      Field{"CustomName", "customName", &Outer::CustomName},
      Field{"Price", "price", &Outer::Price},
      Field{"Released", "released", &Outer::Released},
      Field{"Visibility", "visibility", &Outer::Visibility},
      Field{"Owner", "owner", &Outer::Owner},
      Field{"Tags", "tags", &Outer::Tags},
      Field{"Terms", "terms", &Outer::Terms},
      Field{"WindowEnd", "windowEnd", &Outer::WindowEnd});
  // clang-format on
};

// A complete object fills every field, nested records and lists included.
TEST(DecodeRecordTest, FillsEveryField) {
  auto r = DecodeJSON<Outer>(R"({"id":7,"customName":"c","price":12,"released":true,"visibility":["a","b"],
      "owner":{"id":1,"name":"o"},"tags":[{"id":2},{"name":"t"}],"terms":{"id":3},"windowEnd":-5})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->ID, 7);
  EXPECT_EQ(r->CustomName, "c");
  EXPECT_EQ(r->Price, 12.0);
  EXPECT_TRUE(r->Released);
  EXPECT_EQ(r->Visibility, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->Owner.Name, "o");
  ASSERT_EQ(r->Tags.size(), 2u);
  EXPECT_EQ(r->Tags[0].ID, 2);
  EXPECT_EQ(r->Tags[1].Name, "t");
  ASSERT_TRUE(r->Terms);
  EXPECT_EQ(r->Terms->ID, 3);
  EXPECT_EQ(r->WindowEnd, -5);
}

// Missing keys and nulls leave fields empty, an optional absent, while an empty text is present.
TEST(DecodeRecordTest, NullAndMissing) {
  auto r = DecodeJSON<Outer>(R"({"customName":null,"owner":null,"tags":null,"terms":null,"id":null})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->CustomName);
  EXPECT_FALSE(r->Terms);
  EXPECT_EQ(r->ID, 0);
  EXPECT_TRUE(r->Tags.empty());
  auto empty = DecodeJSON<Outer>(R"({"customName":""})");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->CustomName);
  EXPECT_EQ(*empty->CustomName, "");
  auto whole = DecodeJSON<Outer>("null");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->ID, 0);
}

// A key fills the field of the same key first, and one differing only in case otherwise;
// unknown keys are ignored.
TEST(DecodeRecordTest, KeyMatching) {
  auto r = DecodeJSON<Outer>(R"({"ID":5,"foo":{"x":[1]},"CUSTOMNAME":"n"})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->ID, 5);
  EXPECT_EQ(r->CustomName, "n");
  auto exactLast = DecodeJSON<Outer>(R"({"Id":5,"id":6})");
  ASSERT_TRUE(exactLast);
  EXPECT_EQ(exactLast->ID, 6);
}

// Texts, numbers and flags are stored as the document lists them: a repeated key leaves
// the last value, except that a later null leaves a text as it is and empties an optional;
// any number fills a double, one beyond int64 included.
TEST(DecodeRecordTest, RepeatedKeysAndNumbers) {
  auto r = DecodeJSON<Inner>(R"({"name":"first","id":1,"name":"second","id":2,"name":null})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Name, "second");
  EXPECT_EQ(r->ID, 2);
  auto optional = DecodeJSON<Outer>(R"({"customName":"a","customName":null,"windowEnd":3,"windowEnd":null})");
  ASSERT_TRUE(optional) << optional.error().message;
  EXPECT_FALSE(optional->CustomName);
  EXPECT_FALSE(optional->WindowEnd);
  auto refilled = DecodeJSON<Outer>(R"({"customName":null,"customName":"b","released":true,"released":false})");
  ASSERT_TRUE(refilled) << refilled.error().message;
  EXPECT_EQ(refilled->CustomName, "b");
  EXPECT_FALSE(refilled->Released);
  for (auto [json, price] :
       std::vector<std::pair<std::string, double>>{{R"({"price":-3})", -3.0},
                                                   {R"({"price":2.5e-1})", 0.25},
                                                   {R"({"price":18446744073709551615})", 18446744073709551615.0}}) {
    auto numbers = DecodeJSON<Outer>(json);
    ASSERT_TRUE(numbers) << json << ": " << numbers.error().message;
    EXPECT_EQ(numbers->Price, price) << json;
  }
}

// A text of any length decodes to exactly its characters, into a fresh field, a field
// that held a longer or a shorter text before, an optional and a list element.
TEST(DecodeRecordTest, TextsOfEveryLength) {
  for (std::size_t n = 0; n <= 70; ++n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (i + n) % 26);
    const std::string quoted = "\"" + text + "\"";
    auto r = DecodeJSON<Outer>("{\"customName\":" + quoted + ",\"owner\":{\"name\":" + quoted + "},\"visibility\":[" +
                               quoted + "],\"tags\":[{\"name\":\"" + std::string(40, 'x') + "\",\"name\":" + quoted +
                               "},{\"name\":\"y\",\"name\":" + quoted + "}]}");
    ASSERT_TRUE(r) << n << ": " << r.error().message;
    EXPECT_EQ(r->CustomName, text) << n;
    EXPECT_EQ(r->Owner.Name, text) << n;
    EXPECT_EQ(r->Visibility, std::vector<std::string>{text}) << n;
    ASSERT_EQ(r->Tags.size(), 2u);
    EXPECT_EQ(r->Tags[0].Name, text) << n;
    EXPECT_EQ(r->Tags[1].Name, text) << n;
  }
}

// Objects of one type may list their members in any order, with unknown keys anywhere,
// and each element of a list still gets its own members.
TEST(DecodeRecordTest, MembersInAnyOrder) {
  auto r = DecodeJSON<Outer>(R"({"tags":[{"id":1,"name":"a"},{"name":"b","id":2},{"x":0,"name":"c"},
      {"id":4},{"NAME":"e","Id":5},{"name":"f","x":[],"id":6}]})");
  ASSERT_TRUE(r) << r.error().message;
  const std::vector<std::pair<std::int64_t, std::string>> want{{1, "a"}, {2, "b"}, {0, "c"},
                                                               {4, ""},  {5, "e"}, {6, "f"}};
  ASSERT_EQ(r->Tags.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r->Tags[i].ID, want[i].first) << i;
    EXPECT_EQ(r->Tags[i].Name, want[i].second) << i;
  }
}

struct MismatchCase {
  std::string name;
  std::string json;
  std::string message;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeRecordRejectsTest : public testing::TestWithParam<MismatchCase> {};

// A value of the wrong kind anywhere fails the whole decoding and names the field and the
// type that the value itself should have had (an element's type, an optional's value type).
TEST_P(DecodeRecordRejectsTest, NamesTheField) {
  auto r = DecodeJSON<Outer>(GetParam().json);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRecordRejectsTest,
    testing::ValuesIn(std::vector<MismatchCase>{
        {"Fraction", R"({"id":12.5})", "json: cannot unmarshal number 12.5 into field Outer.id of type int64"},
        {"WholeWithFraction", R"({"id":12.0})", "json: cannot unmarshal number 12 into field Outer.id of type int64"},
        {"Exponent", R"({"id":1e3})", "json: cannot unmarshal number 1000 into field Outer.id of type int64"},
        {"BeyondInt64", R"({"id":9223372036854775808})",
         "json: cannot unmarshal number 9223372036854775808 into field Outer.id of type int64"},
        {"TextForInteger", R"({"id":"7"})", "json: cannot unmarshal string into field Outer.id of type int64"},
        {"ObjectForList", R"({"tags":{}})", "json: cannot unmarshal object into field Outer.tags of type []Inner"},
        {"NumberForRecord", R"({"owner":3})", "json: cannot unmarshal number 3 into field Outer.owner of type Inner"},
        {"NestedText", R"({"tags":[{"id":1},{"name":5}]})",
         "json: cannot unmarshal number 5 into field Inner.name of type string"},
        {"TextForFlag", R"({"released":"yes"})",
         "json: cannot unmarshal string into field Outer.released of type bool"},
        {"TextForOptional", R"({"windowEnd":"x"})",
         "json: cannot unmarshal string into field Outer.windowEnd of type int64"},
        {"ListAtRoot", "[]", "json: cannot unmarshal array into value of type Outer"},
        {"ObjectForNumber", R"({"price":{}})", "json: cannot unmarshal object into field Outer.price of type float64"},
        {"NumberForOptionalText", R"({"customName":"a","customName":7})",
         "json: cannot unmarshal number 7 into field Outer.customName of type string"},
        {"ElementKind", R"({"visibility":["a",1]})",
         "json: cannot unmarshal number 1 into field Outer.visibility of type string"},
    }),
    [](const auto& info) { return info.param.name; });

// A long list decodes every element into its place, in order; of several faulty elements
// the first in list order is the one reported; a repeated key replaces the whole list.
TEST(DecodeRecordTest, LongListsInOrder) {
  for (std::size_t count : {std::size_t{1023}, std::size_t{1024}, std::size_t{5001}}) {
    std::string json = R"({"tags":[)";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) json += ',';
      json += R"({"id":)" + std::to_string(i) + R"(,"name":"tag number )" + std::to_string(i) + R"("})";
    }
    json += "]}";
    auto r = DecodeJSON<Outer>(json);
    ASSERT_TRUE(r) << count << ": " << r.error().message;
    ASSERT_EQ(r->Tags.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(r->Tags[i].ID, static_cast<std::int64_t>(i));
      ASSERT_EQ(r->Tags[i].Name, "tag number " + std::to_string(i));
    }
    auto twice = DecodeJSON<Outer>(R"({"tags":[{"id":7}],)" + json.substr(1));
    ASSERT_TRUE(twice) << twice.error().message;
    EXPECT_EQ(twice->Tags.size(), count);
  }
  std::string faulty = R"({"visibility":[)";
  for (int i = 0; i < 4000; ++i) {
    if (i != 0) faulty += ',';
    faulty += i == 3000 ? "3000" : i == 3500 ? "true" : "\"v\"";
  }
  faulty += "]}";
  auto late = DecodeJSON<Outer>(faulty);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "json: cannot unmarshal number 3000 into field Outer.visibility of type string");
  faulty.replace(faulty.find(R"("v")"), 3, "{}");
  auto early = DecodeJSON<Outer>(faulty);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "json: cannot unmarshal object into field Outer.visibility of type string");
}

// A record is described with its field names ("%+v") or without ("%v"): optionals as
// their value or <nil>, lists in brackets, nested records in braces.
TEST(DescribeTest, WithAndWithoutNames) {
  Outer o;
  o.ID = 7;
  o.Price = 2.5;
  o.Visibility = {"a", "b"};
  o.Tags = {Inner{1, "t"}, Inner{}};
  o.WindowEnd = -5;
  EXPECT_EQ(Describe(o, true),
            "{ID:7 CustomName:<nil> Price:2.5 Released:false Visibility:[a b] Owner:{ID:0 Name:} "
            "Tags:[{ID:1 Name:t} {ID:0 Name:}] Terms:<nil> WindowEnd:-5}");
  EXPECT_EQ(Describe(o, false), "{7 <nil> 2.5 false [a b] {0 } [{1 t} {0 }] <nil> -5}");
  o.CustomName = "";
  o.Terms = Inner{3, "x"};
  o.Released = true;
  EXPECT_EQ(Describe(o, false), "{7  2.5 true [a b] {0 } [{1 t} {0 }] {3 x} -5}");
}

// Templates see each field by its Go-style name: numbers, flags and texts as such, an
// absent optional as null, a present one as its value, lists as lists and records as
// records; other names give nothing.
TEST(ToValueTest, FieldsByName) {
  auto outer = std::make_shared<Outer>();
  outer->ID = 7;
  outer->Released = true;
  outer->WindowEnd = 9;
  outer->Tags = {Inner{1, "t"}};
  outer->Owner.Name = "o";
  Value v = ToValue(std::shared_ptr<const Outer>(outer));
  const Record* r = v.AsRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r->Field("ID")->AsInteger(), 7);
  EXPECT_EQ(*r->Field("Released")->AsFlag(), true);
  EXPECT_EQ(*r->Field("Price")->AsNumber(), 0.0);
  EXPECT_TRUE(r->Field("CustomName")->IsNull());
  EXPECT_EQ(*r->Field("WindowEnd")->AsInteger(), 9);
  EXPECT_EQ(PrintText(*r->Field("Visibility")), "[]");
  EXPECT_EQ(PrintText(*(*r->Field("Tags")->AsList())[0].AsRecord()->Field("Name")), "t");
  EXPECT_EQ(r->Field("Owner")->AsRecord()->Describe(true), "{ID:0 Name:o}");
  EXPECT_FALSE(r->Field("id"));
  EXPECT_FALSE(r->Field("Nope"));
  EXPECT_FALSE(r->Text());
  EXPECT_EQ(r->Describe(false), Describe(*outer, false));
}

// Text that is not JSON fails with the parser's message.
TEST(DecodeRecordTest, SyntaxError) {
  auto r = DecodeJSON<Outer>(R"({"id":1)");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
}

// paddedCopy gives text in a string whose spare capacity holds json::kReadPadding zeroed bytes,
// as the HTTP client leaves an answer's body.
std::string paddedCopy(const std::string& text) {
  std::string s;
  s.reserve(text.size() + json::kReadPadding);
  s = text;
  s.append(json::kReadPadding, '\0');
  s.resize(text.size());
  return s;
}

struct PaddedCase {
  std::string name;
  std::string json;
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const PaddedCase& c, std::ostream* os) { *os << c.name; }
};

class DecodePaddedTest : public testing::TestWithParam<PaddedCase> {};

// Reading a padded text where it lies gives exactly what reading a copy gives: the same
// record, or the same error, also when the text ends in a value the reader looks past.
TEST_P(DecodePaddedTest, SameAsCopy) {
  const std::string text = paddedCopy(GetParam().json);
  ASSERT_TRUE(json::PaddedText(text).padded);
  auto inPlace = DecodeJSON<Outer>(json::PaddedText(text));
  auto copied = DecodeJSON<Outer>(std::string_view(GetParam().json));
  ASSERT_EQ(inPlace.has_value(), copied.has_value());
  if (!copied) {
    EXPECT_EQ(inPlace.error().message, copied.error().message);
    return;
  }
  EXPECT_EQ(inPlace->ID, copied->ID);
  if (GetParam().name == "BrokenCharacters") {
    EXPECT_EQ(copied->CustomName, "a\uFFFD\uFFFD");
  }
  EXPECT_EQ(inPlace->CustomName, copied->CustomName);
  EXPECT_EQ(inPlace->Price, copied->Price);
  EXPECT_EQ(inPlace->Visibility, copied->Visibility);
  ASSERT_EQ(inPlace->Tags.size(), copied->Tags.size());
  for (std::size_t i = 0; i < copied->Tags.size(); ++i) EXPECT_EQ(inPlace->Tags[i].Name, copied->Tags[i].Name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodePaddedTest,
    testing::ValuesIn(std::vector<PaddedCase>{
        {"Full", R"({"id":7,"customName":"c","price":12.25,"visibility":["a","b"],"tags":[{"name":"t"}]})"},
        {"EndsInText", R"({"customName":"a text that ends right before the closing brace"})"},
        {"EndsInNumber", R"({"price":1.5e3})"},
        {"NullDocument", "null"},
        {"HugeInteger", R"({"id":123456789012345678901234567890})"},
        {"Mismatch", R"({"tags":[{"id":1},{"name":5}]})"},
        {"CutOff", R"({"customName":"c)"},
        {"BrokenCharacters", "{\"customName\":\"a\\udc00\xff\",\"tags\":[{\"name\":\"t\"}]}"},
        {"Empty", ""},
    }),
    [](const auto& info) { return info.param.name; });

// A document may be read while another is being visited (a decoder reading a nested
// JSON text): each visit has a parser of its own, and the outer document stays intact.
TEST(VisitDocumentTest, NestedVisit) {
  std::string innerName;
  std::string outerAfter;
  auto st =
      json::VisitDocument(std::string_view(R"({"inner":"{\"id\":3,\"name\":\"deep\"}","after":"kept"})"),
                          [&](const json::Node& root) -> Status {
                            return root.ForEachMember([&](std::string_view key, const json::Node& member) -> Status {
                              if (key == "inner") {
                                auto inner = DecodeJSON<Inner>(member.text());
                                if (!inner) return std::unexpected(inner.error());
                                innerName = inner->Name;
                              } else {
                                outerAfter = std::string(member.text());
                              }
                              return {};
                            });
                          });
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(innerName, "deep");
  EXPECT_EQ(outerAfter, "kept");
}

}  // namespace
}  // namespace orvanta::record
