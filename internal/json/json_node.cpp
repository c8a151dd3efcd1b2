#include "internal/json/json_node.h"

#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/json/text_repair.h"
#include "internal/text/ascii.h"

namespace orvanta::json {
namespace {

// kMaxCapacity bounds the size of one document; a larger answer fails to decode
// instead of growing a parser without limit.
constexpr std::size_t kMaxCapacity = std::size_t{512} << 20;
// Parsers are kept between documents (see ParserPool): at most kKeptParsers of them, and
// of those at most kKeptLarge that grew beyond kKeptCapacity for a large document.
constexpr std::size_t kKeptParsers = 8;
constexpr std::size_t kKeptLarge = 1;
constexpr std::size_t kKeptCapacity = std::size_t{8} << 20;

static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING, "the reader looks further past the end of a text");

std::string decoderMessage(simdjson::error_code code) {
  std::string text = simdjson::error_message(code);
  text = ascii::LowerFirst(std::move(text));
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

Node::Kind kindOf(simdjson::dom::element e) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::ARRAY: return Node::Kind::Array;
    case T::OBJECT: return Node::Kind::Object;
    case T::INT64: return Node::Kind::Int64;
    case T::UINT64: return Node::Kind::Uint64;
    case T::DOUBLE: return Node::Kind::Double;
    case T::STRING: return Node::Kind::Text;
    case T::BOOL: return Node::Kind::Flag;
    case T::NULL_VALUE: return Node::Kind::Null;
  }
  return Node::Kind::Null;
}

class ElementNode final : public Node {
 public:
  explicit ElementNode(simdjson::dom::element e) : Node(kindOf(e)), e_(e) {}

  bool flag() const override {
    bool b = false;
    return e_.get_bool().get(b) == simdjson::SUCCESS && b;
  }

  std::int64_t int64() const override {
    std::int64_t i = 0;
    return e_.get_int64().get(i) == simdjson::SUCCESS ? i : 0;
  }

  std::uint64_t uint64() const override {
    std::uint64_t u = 0;
    return e_.get_uint64().get(u) == simdjson::SUCCESS ? u : 0;
  }

  double number() const override {
    switch (e_.type()) {
      case simdjson::dom::element_type::INT64: {
        std::int64_t i = 0;
        if (e_.get_int64().get(i) == simdjson::SUCCESS) return static_cast<double>(i);
        return 0;
      }
      case simdjson::dom::element_type::UINT64: {
        std::uint64_t u = 0;
        if (e_.get_uint64().get(u) == simdjson::SUCCESS) return static_cast<double>(u);
        return 0;
      }
      default: {
        double d = 0;
        return e_.get_double().get(d) == simdjson::SUCCESS ? d : 0;
      }
    }
  }

  std::string_view text() const override {
    std::string_view s;
    return e_.get_string().get(s) == simdjson::SUCCESS ? s : std::string_view{};
  }

  std::size_t SizeHint() const override {
    simdjson::dom::array array;
    if (e_.get_array().get(array)) return 0;
    return array.size();
  }

  Status ForEachElement(ElementVisitor visit) const override {
    simdjson::dom::array array;
    if (auto err = e_.get_array().get(array); err) return Fail(decoderMessage(err));
    for (simdjson::dom::element child : array) {
      ElementNode node(child);
      if (auto st = visit(node); !st) return st;
    }
    return {};
  }

  Status ForEachMember(MemberVisitor visit) const override {
    simdjson::dom::object object;
    if (auto err = e_.get_object().get(object); err) return Fail(decoderMessage(err));
    for (const simdjson::dom::key_value_pair& member : object) {
      ElementNode node(member.value);
      if (auto st = visit(member.key, node); !st) return st;
    }
    return {};
  }

 private:
  simdjson::dom::element e_;
};

// ParserPool lends parsers to the documents being read, process-wide. A parser keeps the
// buffers it grew for the largest document it has read, and allocating them anew for
// every large answer costs more than parsing it: fresh memory is faulted in page by
// page. So returned parsers are kept for the next document, but only a few, and only
// kKeptLarge of the large ones, which bounds the memory held for big answers no matter
// how many connection threads read them.
class ParserPool {
 public:
  using Parser = std::unique_ptr<simdjson::dom::parser>;

  static ParserPool& instance() {
    // Never destroyed, so threads still parsing while the process exits find it alive.
    static ParserPool* pool = new ParserPool();
    return *pool;
  }

  // take lends the kept parser that suits a document of size bytes best, or a new one.
  Parser take(std::size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        auto best = idle_.begin();
        for (auto it = std::next(best); it != idle_.end(); ++it) {
          if (suitsBetter(**it, **best, size)) best = it;
        }
        Parser chosen = std::move(*best);
        idle_.erase(best);
        return chosen;
      }
    }
    return std::make_unique<simdjson::dom::parser>(kMaxCapacity);
  }

  // give keeps a parser for later when the pool has room for it, and otherwise hands it
  // back so that the caller frees it outside the lock.
  Parser give(Parser parser) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() >= kKeptParsers) return parser;
    if (parser->capacity() > kKeptCapacity) {
      auto large =
          std::count_if(idle_.begin(), idle_.end(), [](const Parser& p) { return p->capacity() > kKeptCapacity; });
      if (static_cast<std::size_t>(large) >= kKeptLarge) return parser;
    }
    idle_.push_back(std::move(parser));
    return nullptr;
  }

 private:
  ParserPool() = default;

  // suitsBetter prefers the smallest parser that already fits size, which leaves the large
  // ones for large documents; when none fits, the largest, which has least to grow.
  static bool suitsBetter(const simdjson::dom::parser& a, const simdjson::dom::parser& b, std::size_t size) {
    const bool aFits = a.capacity() >= size;
    const bool bFits = b.capacity() >= size;
    if (aFits != bFits) return aFits;
    return aFits ? a.capacity() < b.capacity() : a.capacity() > b.capacity();
  }

  std::mutex mutex_;
  std::vector<Parser> idle_;
};

// ParserSlot holds a parser from the pool for one document and gives it back afterwards.
class ParserSlot {
 public:
  explicit ParserSlot(std::size_t size) : parser_(ParserPool::instance().take(size)) {}
  // The parser goes back to the pool, or is freed here when the pool does not keep it.
  ~ParserSlot() { ParserPool::Parser leftover = ParserPool::instance().give(std::move(parser_)); }
  ParserSlot(const ParserSlot&) = delete;
  ParserSlot& operator=(const ParserSlot&) = delete;
  simdjson::dom::parser& get() { return *parser_; }

 private:
  ParserPool::Parser parser_;
};

// visitParsed parses text, in place when padded says it may, and hands its root to visit.
// Texts the parser refuses although the format allows them (integers beyond 64 bits) or
// lets a reader repair them (broken characters inside strings) are parsed again as a
// repaired copy; when that fails too, the first error stands.
Status visitParsed(std::string_view text, bool padded, Node::ElementVisitor visit) {
  ParserSlot slot(text.size());
  simdjson::dom::element root;
  const auto err = slot.get().parse(text.data(), text.size(), !padded).get(root);
  if (!err) {
    ElementNode node(root);
    return visit(node);
  }
  // Each repair is tried once, in the order the parser's errors ask for them.
  std::string repaired;
  std::string_view current = text;
  auto retryErr = err;
  bool charactersReplaced = false;
  bool integersWidened = false;
  while (retryErr) {
    std::string next;
    if ((retryErr == simdjson::UTF8_ERROR || retryErr == simdjson::STRING_ERROR) && !charactersReplaced) {
      charactersReplaced = true;
      next = ReplaceBrokenCharacters(current);
    } else if (retryErr == simdjson::NUMBER_ERROR && !integersWidened) {
      integersWidened = true;
      next = WidenHugeIntegers(current);
    } else {
      break;
    }
    if (next == current) break;
    repaired = std::move(next);
    current = repaired;
    retryErr = slot.get().parse(current.data(), current.size()).get(root);
  }
  if (retryErr) return Fail(decoderMessage(err));
  ElementNode node(root);
  return visit(node);
}

}  // namespace

Status VisitDocument(std::string_view text, Node::ElementVisitor visit) { return visitParsed(text, false, visit); }

Status VisitDocument(PaddedText text, Node::ElementVisitor visit) { return visitParsed(text.text, text.padded, visit); }

}  // namespace orvanta::json
