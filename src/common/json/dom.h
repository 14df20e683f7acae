// Strict JSON reading into a small document tree that keeps what the typed
// readers need and nlohmann's own tree loses: object members in document order
// with repeated keys, whether an integer carried a sign, the lexeme of a
// fraction, and the line and column of every value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"

namespace arvolet::json {

// Where a value stands in its document: 1-based line and column (in bytes).
struct Pos {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

// The kinds of values. An integer written without "-" is Unsigned, one with
// "-" is Signed ("-0" included); anything with a fraction or exponent, or too
// large for 64 bits, is Float.
enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

namespace detail {
class Reader;
}  // namespace detail

// One JSON value of a parsed document. Immutable after parsing; any thread
// may read it.
class Value {
 public:
  Value() = default;
  static Value null(Pos pos);
  static Value boolean(bool b, Pos pos);
  static Value unsigned_int(std::uint64_t u, Pos pos);
  static Value signed_int(std::int64_t i, Pos pos);
  static Value floating(double f, std::string lexeme, Pos pos);
  static Value string(std::string s, Pos pos);
  static Value array(std::vector<Value> items, Pos pos, Pos end);
  static Value object(std::vector<Member> members, Pos pos, Pos end);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }

  // Accessors; each asserts the kind.
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_float() const;
  // The number as written (Float only).
  const std::string& lexeme() const;
  const std::string& as_string() const;
  const std::vector<Value>& items() const;
  const std::vector<Member>& members() const;

  // The first member with this key, or nullptr (also for non-objects).
  const Value* find(std::string_view key) const;

  // Where the value was read; for arrays and objects, their opening bracket.
  Pos pos() const { return pos_; }
  // For arrays and objects: their closing bracket. Equal to pos() otherwise.
  Pos end() const { return end_; }

 private:
  // parse() fills values in place.
  friend class detail::Reader;

  // Kept small: a large document holds one per value, and the tree's size
  // decides how fast it is built and freed.
  Kind kind_ = Kind::Null;
  Pos pos_, end_;
  union {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
  } n_{.u = 0};
  // The string or the lexeme of a Float; the items; the members.
  std::variant<std::string, std::vector<Value>, std::vector<Member>> data_;
};

// One member of an object, in document order; repeated keys are all kept.
struct Member {
  std::string key;
  Pos key_pos;
  Value value;
};

// Deepest nesting of arrays and objects that parse() accepts.
inline constexpr int kMaxDepth = 128;

// Parses a whole document: exactly one value, surrounded only by space, tab,
// line feed and carriage return. Fails with a message that ends in
// " at line L column C": invalid syntax or UTF-8, a leading byte-order mark,
// "trailing characters" after the value, nesting deeper than kMaxDepth.
// Pure; any thread.
Result<Value> parse(std::string_view text);

// "<message> at line L column C".
std::string at(std::string_view message, Pos pos);

}  // namespace arvolet::json
