/*
 * Keeps header fields in one vector and looks them up by a linear scan that ignores letter case.
 * Set and Add store names through CanonicalHeaderKey, while Get, Values and Del compare the name
 * as the caller gave it. Value rests on Get, so both see the same first match.
 */
#include "internal/http/header_map.h"

#include "internal/http/token.h"
#include "internal/text/ascii.h"

namespace orvanta::http {
namespace {

bool sameName(std::string_view a, std::string_view b) { return ascii::EqualFold(a, b); }

}  // namespace

bool IsTokenByte(unsigned char b) {
  if (b >= '0' && b <= '9') return true;
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return true;
  switch (b) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char b : s) {
    if (!IsTokenByte(b)) return false;
  }
  return true;
}

// The result has the length of the input, as only letter case changes: "a-bC" becomes "A-Bc".
std::string CanonicalHeaderKey(std::string_view name) {
  // A name that is not a token is left as it came, so that a malformed name is not
  // turned into a different valid one.
  if (!IsToken(name)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? ascii::ToUpper(c) : ascii::ToLower(c);
    // A hyphen raises the flag for the byte after it.
    upper = c == '-';
  }
  return out;
}

// Rebuilds the list in one pass: with A, B, A stored, setting A gives A, B.
void HeaderMap::Set(std::string_view name, std::string value) {
  std::string key = CanonicalHeaderKey(name);
  bool placed = false;
  std::vector<Field> kept;
  kept.reserve(fields_.size() + 1);
  for (auto& field : fields_) {
    if (!sameName(field.first, key)) {
      // Moving out of fields_ is fine here because the whole vector is replaced below.
      kept.push_back(std::move(field));
    } else if (!placed) {
      // The new value takes the place of the first old one, keeping the field order stable.
      kept.emplace_back(key, std::move(value));
      placed = true;
    }
  }
  // Reached with value still unmoved, since the loop moves it only when it sets placed.
  if (!placed) kept.emplace_back(std::move(key), std::move(value));
  fields_ = std::move(kept);
}

void HeaderMap::Add(std::string_view name, std::string value) {
  fields_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

void HeaderMap::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
}

// The pointer leads into fields_, so a later Set, Add or Del can leave it dangling.
const std::string* HeaderMap::Get(std::string_view name) const {
  for (const auto& field : fields_) {
    if (sameName(field.first, name)) return &field.second;
  }
  return nullptr;
}

// An absent field and one with an empty value look alike here; Get tells them apart.
std::string_view HeaderMap::Value(std::string_view name) const {
  const std::string* v = Get(name);
  return v ? std::string_view(*v) : std::string_view();
}

std::vector<std::string_view> HeaderMap::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& field : fields_) {
    if (sameName(field.first, name)) out.push_back(field.second);
  }
  return out;
}

}  // namespace orvanta::http
