#pragma once
// Node is a read-only view of one value inside a parsed JSON document. It keeps what
// the loose Value conversion throws away (whether a number was written as a whole
// number that fits 64 bits), which typed record decoding needs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/errors/error.h"
#include "internal/value/function_ref.h"

namespace orvanta::json {

class Node {
 public:
  // Int64 and Uint64 are numbers written without fraction or exponent that fit those
  // types; every other number is Double.
  enum class Kind { Null, Flag, Int64, Uint64, Double, Text, Array, Object };

  virtual ~Node() = default;
  // kind is read for every value of a document, so it is kept rather than asked for.
  Kind kind() const { return kind_; }
  // The accessors below are valid only for the matching kind.
  virtual bool flag() const = 0;
  virtual std::int64_t int64() const = 0;
  virtual std::uint64_t uint64() const = 0;
  // number gives any numeric kind as a double.
  virtual double number() const = 0;
  virtual std::string_view text() const = 0;

  // SizeHint gives the number of elements of an array (valid only for arrays), for
  // reserving room; a huge array may give less than it holds.
  virtual std::size_t SizeHint() const = 0;

  using ElementVisitor = FunctionRef<Status(const Node&)>;
  using MemberVisitor = FunctionRef<Status(std::string_view key, const Node&)>;
  // ForEachElement visits an array's elements in order, stopping at the first failure.
  virtual Status ForEachElement(ElementVisitor visit) const = 0;
  // ForEachMember visits an object's members in document order, duplicates included,
  // stopping at the first failure.
  virtual Status ForEachMember(MemberVisitor visit) const = 0;

 protected:
  explicit Node(Kind kind) : kind_(kind) {}

 private:
  Kind kind_;
};

// kReadPadding is how many readable bytes past the end of a text let the reader parse it
// where it lies; without them it first copies the text into a padded buffer of its own.
inline constexpr std::size_t kReadPadding = 64;

// PaddedText is a view of a string that the reader may parse in place: padded when the
// string's spare capacity holds kReadPadding bytes. The owner must have written those
// bytes (zeros, say), so that the reader's look-ahead meets no indeterminate memory.
struct PaddedText {
  explicit PaddedText(const std::string& s) : text(s), padded(s.capacity() - s.size() >= kReadPadding) {}
  std::string_view text;
  bool padded;
};

// VisitDocument parses text, which must hold exactly one JSON value with only white space
// around it, and hands its root to visit. The nodes live only during that call, and hold
// what they give: once visit is called, text is read no more and may go. The error is the
// decoder's message, or visit's own error.
Status VisitDocument(std::string_view text, Node::ElementVisitor visit);
// VisitDocument of a PaddedText is the same, without the copy when the text is padded.
Status VisitDocument(PaddedText text, Node::ElementVisitor visit);

}  // namespace orvanta::json
