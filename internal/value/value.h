#pragma once
// Value is the loosely typed value that data maps are made of: what the platform's
// JSON answers decode into and what handlers hand to templates. It is one of
// null, flag, integer, number (double), text, list, data map or record.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanta {

class Value;

// Record is a typed value that templates and log lines can look into by field name
// (a job, an address, a session). It may also have a text form of its own.
class Record {
 public:
  virtual ~Record() = default;
  // Field gives the value of the named field, or nothing when the record has no such field.
  virtual std::optional<Value> Field(std::string_view name) const = 0;
  // Text gives the record's own text form, when it has one (an address prints as a line).
  virtual std::optional<std::string> Text() const { return std::nullopt; }
  // Describe writes the record out, with field names when withNames is set ("%+v"),
  // or its text form when it has one.
  virtual std::string Describe(bool withNames) const = 0;
};

class Value {
 public:
  using List = std::vector<Value>;
  // Map keeps its keys in byte order, which is also the order "%v" prints them in.
  using Map = std::map<std::string, Value, std::less<>>;
  enum class Kind { Null, Flag, Integer, Number, Text, List, Map, Record };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(List l) : v_(Box<List>(std::move(l))) {}
  Value(Map m) : v_(Box<Map>(std::move(m))) {}
  Value(std::shared_ptr<const Record> r) : v_(std::move(r)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }

  // Accessors give nullptr when the value is of another kind.
  const bool* AsFlag() const { return std::get_if<bool>(&v_); }
  const std::int64_t* AsInteger() const { return std::get_if<std::int64_t>(&v_); }
  const double* AsNumber() const { return std::get_if<double>(&v_); }
  const std::string* AsText() const { return std::get_if<std::string>(&v_); }
  const List* AsList() const;
  List* AsList();
  const Map* AsMap() const;
  Map* AsMap();
  const Record* AsRecord() const;

  // Truth: false for null, false, zero, empty text and an empty list or map; true otherwise.
  bool Truth() const;

  // Lookup gives the value under key when this is a map holding it, else nullptr.
  const Value* Lookup(std::string_view key) const;

 private:
  // Box owns a list or map on the heap and copies it deeply, so Value stays a plain value.
  template <class T>
  class Box {
   public:
    explicit Box(T t) : p_(std::make_unique<T>(std::move(t))) {}
    Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
      p_ = std::make_unique<T>(*o.p_);
      return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    T& operator*() const { return *p_; }

   private:
    std::unique_ptr<T> p_;
  };

  std::variant<std::monostate, bool, std::int64_t, double, std::string, Box<List>, Box<Map>,
               std::shared_ptr<const Record>>
      v_;
};

// FormatNumber writes a double the way "%v" prints it: the shortest form that reads back
// as the same value, no decimal point when whole, exponent form when the decimal exponent
// is below -4 or 6 and above: 100, 99.5, 1.5e+06, 1e-05.
std::string FormatNumber(double d);

// Describe writes a value in its default text form ("%v"), or with the field names of
// records when withNames is set ("%+v"). Null reads "<nil>", maps "map[k:v k2:v2]",
// lists "[a b]".
std::string Describe(const Value& v, bool withNames = false);

// PrintText is the text a template prints for a value: like Describe, except that
// null prints as empty text.
std::string PrintText(const Value& v);

}  // namespace orvanta
