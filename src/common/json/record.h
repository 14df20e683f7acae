// Typed reading of records from a parsed document, by the one set of rules
// that every stored or fetched record follows: unknown keys skipped, a listed
// key twice is "duplicate field `k`", the first absent required key (in the
// record's own key order) is "missing field `k`", null only where the field's
// type allows it (std::optional), unsigned integers only without sign,
// fraction or exponent, maps keep the later of repeated names.
//
// A record type R is made readable by an overload found by argument-dependent
// lookup:
//   Result<void> from_json(const json::Value& v, R& out) {
//     json::Record r(v, "struct R");
//     r.required("id", out.id).optional("mods", out.mods);
//     return r.finish();
//   }
// All functions here are pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/error.h"
#include "common/json/dom.h"

namespace arvolet::json {

// How a value is named in a type error: `null`, `boolean \`true\``,
// `integer \`5\``, `floating point \`1.0\``, `string "abc"`, `sequence`, `map`.
std::string describe(const Value& v);

// "invalid type: <describe(v)>, expected <expected> at line L column C".
Error invalid_type(const Value& v, std::string_view expected);

// "invalid value: <what>, expected <expected> at line L column C".
Error invalid_value(const Value& v, std::string_view what, std::string_view expected);

// Readers of the plain types. Each fails on any other kind of value.
Result<void> from_json(const Value& v, std::string& out);
Result<void> from_json(const Value& v, bool& out);
Result<void> from_json(const Value& v, std::uint32_t& out);
Result<void> from_json(const Value& v, std::uint64_t& out);
Result<void> from_json(const Value& v, std::int64_t& out);
Result<void> from_json(const Value& v, double& out);
// Any value, kept as it is (untyped JSON).
Result<void> from_json(const Value& v, Value& out);

// null reads as none; anything else as T.
template <class T>
Result<void> from_json(const Value& v, std::optional<T>& out);
// An array of T.
template <class T>
Result<void> from_json(const Value& v, std::vector<T>& out);
// An object read as a map: names to T, the later of repeated names wins.
template <class T>
Result<void> from_json(const Value& v, std::map<std::string, T>& out);

// A member that a record read skipped: none of the record's fields has its key.
struct SkippedKey {
  std::string key;
  Pos pos;              // where its name stands
  std::string nearest;  // the record's own key nearest to it by edit distance
};

// While it lives, every record read on the creating thread adds the members
// it skips here, in document order, so that a reader that allows unknown
// keys can still name them. Scopes nest: the innermost one collects. Not
// movable; used on the thread that made it.
class SkippedKeys {
 public:
  SkippedKeys();
  ~SkippedKeys();
  SkippedKeys(const SkippedKeys&) = delete;
  SkippedKeys& operator=(const SkippedKeys&) = delete;

  const std::vector<SkippedKey>& keys() const { return keys_; }
  void add(SkippedKey key) { keys_.push_back(std::move(key)); }

 private:
  SkippedKeys* outer_;
  std::vector<SkippedKey> keys_;
};

// Reads one record's fields from an object. Declare the fields in the
// record's key order, then call finish() once. The record name and the keys
// are kept as views: pass string literals.
class Record {
 public:
  // `name` names the record in a type error, e.g. "struct PackIndex".
  Record(const Value& v, std::string_view name);
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // A key that must be present.
  template <class T>
  Record& required(std::string_view key, T& out) {
    return add(key, &out, &read_into<T>, true);
  }
  // A key that may be absent; `out` keeps its default then.
  template <class T>
  Record& optional(std::string_view key, T& out) {
    return add(key, &out, &read_into<T>, false);
  }
  // A field with a reader of its own: Result<void> reader(const Value&, T&).
  template <class T, Result<void> (*Reader)(const Value&, T&)>
  Record& custom(std::string_view key, T& out, bool required) {
    return add(key, &out, &read_with<T, Reader>, required);
  }

  // Reads the object's members in document order into the declared fields.
  // Fails with the first fault met: not an object (invalid type naming the
  // record), a listed key repeated, a field's own error; then with the first
  // absent required key in declaration order.
  Result<void> finish();

 private:
  using ReadFn = Result<void> (*)(const Value&, void*);
  struct Field {
    std::string_view key;
    void* out;
    ReadFn read;
    bool required;
    bool seen;
  };

  template <class T>
  static Result<void> read_into(const Value& v, void* out) {
    return from_json(v, *static_cast<T*>(out));
  }
  template <class T, Result<void> (*Reader)(const Value&, T&)>
  static Result<void> read_with(const Value& v, void* out) {
    return Reader(v, *static_cast<T*>(out));
  }
  // Inline: called once per field of every record read.
  Record& add(std::string_view key, void* out, ReadFn read, bool required) {
    fields_.push_back(Field{key, out, read, required, false});
    return *this;
  }

  // The member `m` as a skipped key, with the nearest of the fields' keys.
  SkippedKey skipped_key(const Member& m) const;

  const Value& v_;
  std::string_view name_;
  // Inline: a record is read per element of large lists and maps.
  boost::container::small_vector<Field, 20> fields_;
};

// Reads a T from a value.
template <class T>
Result<T> read(const Value& v) {
  T out{};
  if (auto r = from_json(v, out); !r) return std::move(r).error();
  return out;
}

// Parses a whole document and reads a T from it.
template <class T>
Result<T> parse_as(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::move(v).error();
  return read<T>(*v);
}

// ---- template definitions ----

template <class T>
Result<void> from_json(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  T value{};
  if (auto r = from_json(v, value); !r) return r;
  out = std::move(value);
  return ok();
}

template <class T>
Result<void> from_json(const Value& v, std::vector<T>& out) {
  if (v.kind() != Kind::Array) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.items().size());
  for (const Value& item : v.items()) {
    T value{};
    if (auto r = from_json(item, value); !r) return r;
    out.push_back(std::move(value));
  }
  return ok();
}

template <class T>
Result<void> from_json(const Value& v, std::map<std::string, T>& out) {
  if (v.kind() != Kind::Object) return invalid_type(v, "a map");
  out.clear();
  for (const Member& m : v.members()) {
    T value{};
    if (auto r = from_json(m.value, value); !r) return r;
    // Large maps (asset indexes) come sorted by name: append without a search.
    if (out.empty() || out.rbegin()->first < m.key) {
      out.emplace_hint(out.end(), m.key, std::move(value));
    } else {
      out.insert_or_assign(m.key, std::move(value));
    }
  }
  return ok();
}

}  // namespace arvolet::json
