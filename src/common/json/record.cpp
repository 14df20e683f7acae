#include "common/json/record.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace arvolet::json {

namespace {

// An integer too large for 64 bits arrives as a Float; its lexeme is still
// plain digits.
bool integer_lexeme(const std::string& s) {
  std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

std::string float_text(const Value& v) {
  if (!v.lexeme().empty()) return v.lexeme();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v.as_float());
  return std::string(buf, r.ptr);
}

// A string as it is quoted in a message: escaped, and cut short so that a
// huge value does not make a huge message.
std::string quoted(const std::string& s) {
  constexpr std::size_t kMax = 64;
  std::size_t n = s.size();
  if (n > kMax) {
    n = kMax;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  }
  std::string out = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  if (n < s.size()) out += "…";
  out += '"';
  return out;
}

std::string integer_text(const Value& v) {
  if (v.kind() == Kind::Unsigned) return "integer `" + std::to_string(v.as_unsigned()) + "`";
  if (v.kind() == Kind::Signed && v.as_signed() == 0) return "integer `-0`";
  if (v.kind() == Kind::Signed) return "integer `" + std::to_string(v.as_signed()) + "`";
  return "integer `" + v.lexeme() + "`";
}

Result<void> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected,
                           std::uint64_t& out) {
  if (v.kind() == Kind::Unsigned) {
    if (v.as_unsigned() > max) return invalid_value(v, integer_text(v), expected);
    out = v.as_unsigned();
    return ok();
  }
  if (v.kind() == Kind::Float && integer_lexeme(v.lexeme()) && v.lexeme()[0] != '-') {
    return invalid_value(v, integer_text(v), expected);
  }
  return invalid_type(v, expected);
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
    case Kind::Signed:
      return integer_text(v);
    case Kind::Float:
      if (integer_lexeme(v.lexeme())) return integer_text(v);
      return "floating point `" + float_text(v) + "`";
    case Kind::String:
      return "string " + quoted(v.as_string());
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Error invalid_type(const Value& v, std::string_view expected) {
  std::string m = "invalid type: " + describe(v) + ", expected ";
  m += expected;
  return Error::msg(at(m, v.pos()));
}

Error invalid_value(const Value& v, std::string_view what, std::string_view expected) {
  std::string m = "invalid value: ";
  m += what;
  m += ", expected ";
  m += expected;
  return Error::msg(at(m, v.pos()));
}

Result<void> from_json(const Value& v, std::string& out) {
  if (v.kind() != Kind::String) return invalid_type(v, "a string");
  out = v.as_string();
  return ok();
}

Result<void> from_json(const Value& v, bool& out) {
  if (v.kind() != Kind::Bool) return invalid_type(v, "a boolean");
  out = v.as_bool();
  return ok();
}

Result<void> from_json(const Value& v, std::uint32_t& out) {
  std::uint64_t u = 0;
  if (auto r = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32", u); !r) return r;
  out = static_cast<std::uint32_t>(u);
  return ok();
}

Result<void> from_json(const Value& v, std::uint64_t& out) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64", out);
}

Result<void> from_json(const Value& v, std::int64_t& out) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  switch (v.kind()) {
    case Kind::Signed:
      out = v.as_signed();
      return ok();
    case Kind::Unsigned:
      if (v.as_unsigned() > kMax) return invalid_value(v, integer_text(v), "i64");
      out = static_cast<std::int64_t>(v.as_unsigned());
      return ok();
    case Kind::Float:
      if (integer_lexeme(v.lexeme())) return invalid_value(v, integer_text(v), "i64");
      return invalid_type(v, "i64");
    default:
      return invalid_type(v, "i64");
  }
}

Result<void> from_json(const Value& v, double& out) {
  switch (v.kind()) {
    case Kind::Unsigned:
      out = static_cast<double>(v.as_unsigned());
      return ok();
    case Kind::Signed:
      // "-0" keeps its sign.
      out = v.as_signed() == 0 ? -0.0 : static_cast<double>(v.as_signed());
      return ok();
    case Kind::Float:
      out = v.as_float();
      return ok();
    default:
      return invalid_type(v, "f64");
  }
}

Result<void> from_json(const Value& v, Value& out) {
  out = v;
  return ok();
}

Record::Record(const Value& v, std::string_view name) : v_(v), name_(name) {}

namespace {

thread_local SkippedKeys* t_skipped = nullptr;

// Insertions, deletions, substitutions and swaps of neighbours that turn `a`
// into `b`, counted by bytes.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

SkippedKeys::SkippedKeys() : outer_(std::exchange(t_skipped, this)) {}

SkippedKeys::~SkippedKeys() { t_skipped = outer_; }

SkippedKey Record::skipped_key(const Member& m) const {
  SkippedKey skipped{m.key, m.key_pos, {}};
  std::size_t best = std::string::npos;
  for (const Field& f : fields_) {
    if (std::size_t d = edit_distance(m.key, f.key); d < best) {
      best = d;
      skipped.nearest = std::string(f.key);
    }
  }
  return skipped;
}

Result<void> Record::finish() {
  if (v_.kind() != Kind::Object) return invalid_type(v_, name_);
  for (Field& f : fields_) f.seen = false;
  for (const Member& m : v_.members()) {
    Field* field = nullptr;
    for (Field& f : fields_) {
      if (f.key == m.key) {
        field = &f;
        break;
      }
    }
    if (field == nullptr) {  // not ours: skipped, whatever it holds
      if (t_skipped) t_skipped->add(skipped_key(m));
      continue;
    }
    if (field->seen) return Error::msg(at("duplicate field `" + m.key + "`", m.key_pos));
    field->seen = true;
    if (auto r = field->read(m.value, field->out); !r) return r;
  }
  // Only now, at the closing brace: a fault inside the object comes first.
  for (const Field& f : fields_) {
    if (f.required && !f.seen) {
      return Error::msg(at("missing field `" + std::string(f.key) + "`", v_.end()));
    }
  }
  return ok();
}

}  // namespace arvolet::json
