#include "internal/json/json_node.h"

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/text/ascii.h"
#include "internal/unicode/utf8.h"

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

class ElementNode final : public Node {
 public:
  explicit ElementNode(simdjson::dom::element e) : e_(e) {}

  Kind kind() const override {
    using T = simdjson::dom::element_type;
    switch (e_.type()) {
      case T::ARRAY: return Kind::Array;
      case T::OBJECT: return Kind::Object;
      case T::INT64: return Kind::Int64;
      case T::UINT64: return Kind::Uint64;
      case T::DOUBLE: return Kind::Double;
      case T::STRING: return Kind::Text;
      case T::BOOL: return Kind::Flag;
      case T::NULL_VALUE: return Kind::Null;
    }
    return Kind::Null;
  }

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

  Status StoreMembers(const RecordLayout& layout, void* record, FieldVisitor visit) const override {
    simdjson::dom::object object;
    if (auto err = e_.get_object().get(object); err) return Fail(decoderMessage(err));
    char* const base = static_cast<char*>(record);
    std::size_t ordinal = 0;
    for (const simdjson::dom::key_value_pair& member : object) {
      const RecordLayout::Field* field = layout.Find(member.key, ordinal++);
      if (!field) continue;
      if (storePlain(field->plain, member.value, base + field->offset)) continue;
      ElementNode node(member.value);
      if (auto st = visit(*field, node); !st) return st;
    }
    return {};
  }

 private:
  // storePlain stores value into a plain field when it is of the field's own kind, and
  // tells whether it did; the record's decoder takes every other case, errors included.
  static bool storePlain(RecordLayout::Plain plain, simdjson::dom::element value, char* at) {
    using Plain = RecordLayout::Plain;
    using T = simdjson::dom::element_type;
    const T type = value.type();
    switch (plain) {
      case Plain::No:
        return false;
      case Plain::Text:
      case Plain::OptionalText: {
        std::string_view text;
        if (type != T::STRING || value.get_string().get(text) != simdjson::SUCCESS) return false;
        if (plain == Plain::Text) {
          AssignText(*reinterpret_cast<std::string*>(at), text);
        } else {
          auto& optional = *reinterpret_cast<std::optional<std::string>*>(at);
          if (!optional) optional.emplace();
          AssignText(*optional, text);
        }
        return true;
      }
      case Plain::Int64:
      case Plain::OptionalInt64: {
        std::int64_t number = 0;
        if (type != T::INT64 || value.get_int64().get(number) != simdjson::SUCCESS) return false;
        if (plain == Plain::Int64) {
          *reinterpret_cast<std::int64_t*>(at) = number;
        } else {
          *reinterpret_cast<std::optional<std::int64_t>*>(at) = number;
        }
        return true;
      }
      case Plain::Double:
        if (type != T::INT64 && type != T::UINT64 && type != T::DOUBLE) return false;
        *reinterpret_cast<double*>(at) = ElementNode(value).number();
        return true;
      case Plain::Flag: {
        bool flag = false;
        if (type != T::BOOL || value.get_bool().get(flag) != simdjson::SUCCESS) return false;
        *reinterpret_cast<bool*>(at) = flag;
        return true;
      }
    }
    return false;
  }

  simdjson::dom::element e_;
};

// fitsSixtyFourBits reports whether an integer literal fits int64 (negative) or uint64.
bool fitsSixtyFourBits(std::string_view literal) {
  const char* end = literal.data() + literal.size();
  if (!literal.empty() && literal[0] == '-') {
    std::int64_t v = 0;
    auto r = std::from_chars(literal.data(), end, v);
    return r.ec == std::errc{} && r.ptr == end;
  }
  std::uint64_t v = 0;
  auto r = std::from_chars(literal.data(), end, v);
  return r.ec == std::errc{} && r.ptr == end;
}

// widenHugeIntegers gives text with every integer literal that does not fit 64 bits
// written with a ".0" fraction. The parser refuses such literals as integers but reads
// them as numbers once they carry a fraction; a data map holds every number as a double
// anyway, and an integer field refuses a fraction as it should.
std::string widenHugeIntegers(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i + (c == '-' ? 1 : 0);
      std::size_t digitsStart = j;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      std::size_t digits = j - digitsStart;
      bool hasMore = j < text.size() && (text[j] == '.' || text[j] == 'e' || text[j] == 'E');
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                                 text[j] == '+' || text[j] == '-'))
        ++j;
      out.append(text.substr(i, j - i));
      if (!hasMore && digits >= 19 && j - i == digits + (c == '-' ? 1 : 0) &&
          !fitsSixtyFourBits(text.substr(i, j - i)))
        out += ".0";
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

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
      auto large = std::count_if(idle_.begin(), idle_.end(), [](const Parser& p) { return p->capacity() > kKeptCapacity; });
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

// hexValue gives the value of the four hexadecimal digits at text[i], or -1.
long hexValue(std::string_view text, std::size_t i) {
  if (i + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const int digit = ascii::HexValue(text[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool isHighSurrogate(long code) { return code >= 0xD800 && code <= 0xDBFF; }
bool isLowSurrogate(long code) { return code >= 0xDC00 && code <= 0xDFFF; }

// replaceBrokenCharacters gives text with what the parser refuses inside strings but the
// format lets a reader replace written as U+FFFD: every byte that starts no well-formed
// UTF-8 sequence, and every \u escape of half a surrogate pair without its other half.
// One odd character in one job's description must not fail a whole answer. Everything
// outside strings stays as it is, so a text that is broken there still fails.
std::string replaceBrokenCharacters(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  constexpr std::string_view kReplacementEscape = "\\ufffd";
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      out += c;
      ++i;
    } else if (c == '"') {
      inString = false;
      out += c;
      ++i;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
      const long code = hexValue(text, i + 2);
      if (isHighSurrogate(code) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
          isLowSurrogate(hexValue(text, i + 8))) {
        out.append(text.substr(i, 12));
        i += 12;
      } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
        out += kReplacementEscape;
        i += 6;
      } else {
        out += c;
        ++i;
      }
    } else if (c == '\\') {
      out.append(text.substr(i, std::min<std::size_t>(2, text.size() - i)));
      i += 2;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      char32_t code = 0;
      const std::size_t n = unicode::DecodeRune(text, i, code);
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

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
      next = replaceBrokenCharacters(current);
    } else if (retryErr == simdjson::NUMBER_ERROR && !integersWidened) {
      integersWidened = true;
      next = widenHugeIntegers(current);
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

Status VisitDocument(std::string_view text, Node::ElementVisitor visit) {
  return visitParsed(text, false, visit);
}

Status VisitDocument(PaddedText text, Node::ElementVisitor visit) {
  return visitParsed(text.text, text.padded, visit);
}

}  // namespace orvanta::json
