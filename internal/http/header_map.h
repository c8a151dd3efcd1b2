#pragma once
// HeaderMap holds HTTP header fields in arrival order. Names are stored in canonical
// capitalisation ("Hx-Redirect") and matched without regard to case.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta::http {

// CanonicalHeaderKey capitalises the first letter and every letter after a hyphen and
// lower-cases the rest ("hx-redirect" -> "Hx-Redirect"). A name holding a blank or any
// byte that is not a token character is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

class HeaderMap {
 public:
  using Field = std::pair<std::string, std::string>;

  // Set replaces every field of that name with one field holding value.
  void Set(std::string_view name, std::string value);
  // Add appends a field, keeping any of the same name.
  void Add(std::string_view name, std::string value);
  // Del removes every field of that name.
  void Del(std::string_view name);
  // Get gives the first value of that name, or nullptr.
  const std::string* Get(std::string_view name) const;
  // Value gives the first value of that name, or empty text.
  std::string_view Value(std::string_view name) const;
  // Values gives every value of that name, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name) != nullptr; }

  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace orvanta::http
