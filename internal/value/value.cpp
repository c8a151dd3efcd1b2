#include "internal/value/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace orvanta {

const Value::List* Value::AsList() const {
  auto* b = std::get_if<Box<List>>(&v_);
  return b ? &**b : nullptr;
}
Value::List* Value::AsList() {
  auto* b = std::get_if<Box<List>>(&v_);
  return b ? &**b : nullptr;
}
const Value::Map* Value::AsMap() const {
  auto* b = std::get_if<Box<Map>>(&v_);
  return b ? &**b : nullptr;
}
Value::Map* Value::AsMap() {
  auto* b = std::get_if<Box<Map>>(&v_);
  return b ? &**b : nullptr;
}
const Record* Value::AsRecord() const {
  auto* r = std::get_if<std::shared_ptr<const Record>>(&v_);
  return r ? r->get() : nullptr;
}

bool Value::Truth() const {
  switch (kind()) {
    case Kind::Null: return false;
    case Kind::Flag: return *AsFlag();
    case Kind::Integer: return *AsInteger() != 0;
    case Kind::Number: return *AsNumber() != 0;
    case Kind::Text: return !AsText()->empty();
    case Kind::List: return !AsList()->empty();
    case Kind::Map: return !AsMap()->empty();
    case Kind::Record: return AsRecord() != nullptr;
  }
  return false;
}

const Value* Value::Lookup(std::string_view key) const {
  const Map* m = AsMap();
  if (!m) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

namespace {

// kPowersOfTen are exact as doubles.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// plainShortForm writes d as FormatNumber does when that form is plain (no exponent) and
// needs few enough digits to be found with whole numbers, which is most numbers that
// people and platforms write (prices, coordinates), and tells whether it did.
//
// The fewest decimals k whose nearest multiple n/10^k reads back as |d| give the shortest
// form. n is then the only such multiple: below 2^50 the interval of numbers that read back
// as |d|, scaled by 10^k, is under a quarter wide, and scaling is off by under a sixteenth,
// so rounding finds n. n/10^k of two exact doubles rounds as reading the decimal does.
bool plainShortForm(double d, std::string& out) {
  const double magnitude = std::fabs(d);
  if (!(magnitude >= 1e-4 && magnitude < 1e6)) return false;
  for (int k = 0; k < static_cast<int>(std::size(kPowersOfTen)); ++k) {
    const double scaled = magnitude * kPowersOfTen[k];
    if (scaled >= 0x1p50) return false;
    const double whole = std::nearbyint(scaled);
    if (whole / kPowersOfTen[k] != magnitude) continue;
    const auto n = static_cast<std::uint64_t>(whole);
    const auto unit = static_cast<std::uint64_t>(kPowersOfTen[k]);
    char text[48];
    char* end = text;
    if (d < 0) *end++ = '-';
    end = std::to_chars(end, text + sizeof text, n / unit).ptr;
    if (k > 0) {
      *end++ = '.';
      char* fractionEnd = end + k;
      for (std::uint64_t rest = n % unit; fractionEnd != end; rest /= 10)
        *--fractionEnd = static_cast<char>('0' + rest % 10);
      end += k;
    }
    out.assign(text, end);
    return true;
  }
  return false;
}

}  // namespace

std::string FormatNumber(double d) {
  if (std::string plain; plainShortForm(d, plain)) return plain;
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // The shortest round-trip digits in scientific form give the digits and the exponent.
  // Everything is assembled in fixed buffers: descriptions of large answers print tens
  // of thousands of numbers.
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  std::size_t e = s.find('e');
  char digits[32];
  std::size_t count = 0;
  for (char c : s.substr(0, e))
    if (c != '.') digits[count++] = c;
  std::string_view expText = s.substr(e + 1);
  bool expNegative = !expText.empty() && expText[0] == '-';
  if (!expText.empty() && (expText[0] == '-' || expText[0] == '+')) expText.remove_prefix(1);
  int exp = 0;
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);
  if (expNegative) exp = -exp;
  if (d == 0) exp = 0;

  char out[64];
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  if (exp < -4 || exp >= 6) {
    out[n++] = digits[0];
    if (count > 1) {
      out[n++] = '.';
      for (std::size_t i = 1; i < count; ++i) out[n++] = digits[i];
    }
    out[n++] = 'e';
    out[n++] = exp < 0 ? '-' : '+';
    int a = std::abs(exp);
    if (a < 10) out[n++] = '0';
    n = static_cast<std::size_t>(std::to_chars(out + n, out + sizeof out, a).ptr - out);
    return std::string(out, n);
  }
  if (exp < 0) {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < -exp - 1; ++i) out[n++] = '0';
    for (std::size_t i = 0; i < count; ++i) out[n++] = digits[i];
    return std::string(out, n);
  }
  std::size_t intLen = static_cast<std::size_t>(exp) + 1;
  if (count <= intLen) {
    for (std::size_t i = 0; i < count; ++i) out[n++] = digits[i];
    for (std::size_t i = count; i < intLen; ++i) out[n++] = '0';
  } else {
    for (std::size_t i = 0; i < intLen; ++i) out[n++] = digits[i];
    out[n++] = '.';
    for (std::size_t i = intLen; i < count; ++i) out[n++] = digits[i];
  }
  return std::string(out, n);
}

std::string Describe(const Value& v, bool withNames) {
  switch (v.kind()) {
    case Value::Kind::Null: return "<nil>";
    case Value::Kind::Flag: return *v.AsFlag() ? "true" : "false";
    case Value::Kind::Integer: return std::to_string(*v.AsInteger());
    case Value::Kind::Number: return FormatNumber(*v.AsNumber());
    case Value::Kind::Text: return *v.AsText();
    case Value::Kind::List: {
      std::string out = "[";
      bool first = true;
      for (const Value& e : *v.AsList()) {
        if (!first) out += ' ';
        first = false;
        out += Describe(e, withNames);
      }
      return out + "]";
    }
    case Value::Kind::Map: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : *v.AsMap()) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        out += Describe(e, withNames);
      }
      return out + "]";
    }
    case Value::Kind::Record: return v.AsRecord()->Describe(withNames);
  }
  return "";
}

std::string PrintText(const Value& v) {
  if (v.IsNull()) return "";
  if (const Record* r = v.AsRecord()) {
    if (auto t = r->Text()) return *t;
  }
  return Describe(v);
}

}  // namespace orvanta
