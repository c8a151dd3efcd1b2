#include "internal/value/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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

std::string FormatNumber(double d) {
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
