#include "internal/record/compact_string.h"

#include <gtest/gtest.h>

#include <sstream>

#include <string>
#include <utility>
#include <vector>

namespace orvanta::record {
namespace {

// Lengths around the last one kept inside (15) and well past it, with a NUL inside.
std::vector<std::string> samples() {
  std::vector<std::string> out;
  for (std::size_t n : {0, 1, 14, 15, 16, 17, 1000}) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    out.push_back(s);
  }
  out.push_back(std::string("nul\0inside, and long enough", 27));
  return out;
}

// Every way of making, copying, moving and reassigning keeps exactly the bytes given.
TEST(CompactStringTest, HoldsTheBytesGiven) {
  for (const std::string& text : samples()) {
    SCOPED_TRACE(text.size());
    CompactString made(text);
    EXPECT_EQ(made.view(), text);
    EXPECT_EQ(made.size(), text.size());
    EXPECT_EQ(made.empty(), text.empty());

    CompactString copied(made);
    EXPECT_EQ(copied, made);
    CompactString moved(std::move(copied));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copied.empty());  // NOLINT(bugprone-use-after-move): a moved-from string is empty

    for (const std::string& other : samples()) {
      CompactString target(other);
      target = made;
      EXPECT_EQ(target.view(), text);
      CompactString source(other);
      target = std::move(source);
      EXPECT_EQ(target.view(), other);
      target = std::string_view(text);
      EXPECT_EQ(target.view(), text);
    }

    CompactString self(text);
    self = *&self;
    EXPECT_EQ(self.view(), text);
    // Assigning a part of itself: the source lies in the bytes being replaced.
    self.assign(self.view().substr(text.size() / 2));
    EXPECT_EQ(self.view(), text.substr(text.size() / 2));
  }
}

// Comparisons and printing read the bytes, as for std::string.
TEST(CompactStringTest, ComparesAndPrintsAsText) {
  EXPECT_EQ(CompactString("Denver Office of the North"), "Denver Office of the North");
  EXPECT_NE(CompactString("Denver Office of the North"), CompactString("Denver Office of the South"));
  EXPECT_LT(CompactString("abc"), CompactString("abd"));
  EXPECT_LT(CompactString("ab"), CompactString("abc"));
  EXPECT_EQ(fmt::format("[{}]", CompactString("a long name for the printer")), "[a long name for the printer]");
  std::ostringstream out;
  out << CompactString("short");
  EXPECT_EQ(out.str(), "short");
}

}  // namespace
}  // namespace orvanta::record
