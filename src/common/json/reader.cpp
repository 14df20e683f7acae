// json::parse: a strict single-pass reader that builds the tree directly.
// Recursive descent over the bytes; positions come from the line count kept
// while skipping white space, since no other token may hold a line feed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/dom.h"
#include "common/json/scan.h"
#include "platform/platform.h"

namespace arvolet::json {

namespace {

using namespace scan;

// Line and column of the byte at `index` (one past the end is allowed).
// Only for errors, so a scan from the start is fine.
Pos pos_at(std::string_view text, std::size_t index) {
  Pos p{1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = static_cast<std::uint32_t>(index - line_start + 1);
  return p;
}

constexpr char kHex[] = "0123456789ABCDEF";

// The open containers' items and members, innermost last. Kept per thread
// between documents, so that small ones allocate no scratch at all.
struct Scratch {
  std::vector<Value> values;
  std::vector<Member> members;
  bool busy = false;
};

// Above this, scratch is given back after a document rather than kept.
constexpr std::size_t kKeptScratch = 1024;

}  // namespace

namespace detail {

class Reader {
 public:
  Reader(std::string_view text, Scratch& scratch)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        p_(begin_),
        line_start_(begin_),
        values_(scratch.values),
        members_(scratch.members) {}

  Result<Value> run() {
    // nlohmann (and many writers) would skip a byte-order mark; we refuse it.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
      return Error::msg(at("expected value, found a byte-order mark", Pos{1, 1}));
    }
    skip_space();
    Value root;
    if (!value(root)) return Error::msg(std::move(error_));
    skip_space();
    if (p_ != end_) {
      fail(p_, "trailing characters");
      return Error::msg(std::move(error_));
    }
    return root;
  }

 private:
  Pos here(const char* q) const {
    return Pos{line_, static_cast<std::uint32_t>(q - line_start_ + 1)};
  }

  [[gnu::noinline, gnu::cold]] bool fail(const char* where, std::string_view message) {
    error_ = at(message, pos_at(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)),
                                static_cast<std::size_t>(where - begin_)));
    return false;
  }

  // "unexpected 'x'; expected <what>", or end of input.
  [[gnu::noinline, gnu::cold]] bool fail_expected(const char* where, std::string_view what) {
    std::string m;
    if (where == end_) {
      m = "unexpected end of input";
    } else {
      auto c = static_cast<unsigned char>(*where);
      if (c > 0x20 && c < 0x7F) {
        m = "unexpected '";
        m += static_cast<char>(c);
        m += '\'';
      } else {
        m = "unexpected byte 0x";
        m += kHex[c >> 4];
        m += kHex[c & 0xF];
      }
    }
    m += "; expected ";
    m += what;
    return fail(where, m);
  }

  void skip_space() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
    skip_space_run();
  }

  void skip_space_run() {
    while (p_ != end_) {
      char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++line_;
        line_start_ = ++p_;
        // Indentation: spaces eight at a time.
        while (end_ - p_ >= 8) {
          std::uint64_t x;
          std::memcpy(&x, p_, 8);
          x ^= k01 * ' ';
          if (x != 0) {
            if constexpr (std::endian::native == std::endian::little) p_ += __builtin_ctzll(x) >> 3;
            break;
          }
          p_ += 8;
        }
      } else {
        return;
      }
    }
  }

  // A value at p_ into `out`, a default Value. Scalars are built in place;
  // containers only at their end, since their items move the scratch.
  bool value(Value& out) {
    if (p_ == end_) return fail_expected(p_, "a value");
    switch (*p_) {
      case '"':
        out.kind_ = Kind::String;
        out.pos_ = out.end_ = here(p_);
        return string(*std::get_if<std::string>(&out.data_));
      case '{':
        return object(out);
      case '[':
        return array(out);
      case 't':
        return literal("true", Kind::Bool, true, out);
      case 'f':
        return literal("false", Kind::Bool, false, out);
      case 'n':
        return literal("null", Kind::Null, false, out);
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return number(out);
      default:
        return fail_expected(p_, "a value");
    }
  }

  static bool opens(char c) { return c == '[' || c == '{'; }

  // Reads one element into the slot that `slot()` gives. A nested container
  // may grow the scratch list that holds the slot, so it is read aside and
  // moved in; a scalar is read in place.
  template <class Slot>
  bool element(Slot slot) {
    if (p_ != end_ && opens(*p_)) {
      Value v;
      if (!value(v)) return false;
      slot() = std::move(v);
      return true;
    }
    return value(slot());
  }

  // After an element: a "," (then `more`) or the closing byte, else the error.
  bool after_element(char close, std::string_view expected, bool& more) {
    skip_space();
    if (p_ != end_ && *p_ == ',') {
      ++p_;
      skip_space();
      more = true;
      return true;
    }
    more = false;
    if (p_ != end_ && *p_ == close) return true;
    return fail_expected(p_, expected);
  }

  bool literal(std::string_view word, Kind kind, bool b, Value& out) {
    if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
      out.kind_ = kind;
      out.n_.b = b;
      out.pos_ = out.end_ = here(p_);
      p_ += word.size();
      return true;
    }
    const char* q = p_;
    for (char w : word) {
      if (q == end_ || *q != w) break;
      ++q;
    }
    return fail(q, "invalid literal");
  }

  bool number(Value& out);
  bool string(std::string& out);
  bool string_escaped(const char* start, const char* q, std::string& out);
  const char* escape(const char* q, std::string& out);
  bool array(Value& out);
  bool object(Value& out);

  const char* const begin_;
  const char* const end_;
  const char* p_;
  std::uint32_t line_ = 1;
  const char* line_start_;
  int depth_ = 0;
  // A closing bracket moves its own items or members into a vector of
  // exactly their size.
  std::vector<Value>& values_;
  std::vector<Member>& members_;
  std::string error_;
};

bool Reader::number(Value& out) {
  const char* start = p_;
  const char* q = p_;
  bool negative = *q == '-';
  if (negative) {
    ++q;
    if (q == end_ || !is_digit(*q)) return fail(q, "invalid number; expected a digit after '-'");
  }
  const char* digits = q;
  std::uint64_t u = 0;
  if (*q == '0') {
    ++q;
  } else {
    while (q != end_ && is_digit(*q)) {
      u = u * 10 + static_cast<std::uint64_t>(*q - '0');
      ++q;
    }
  }
  std::size_t count = static_cast<std::size_t>(q - digits);
  bool fraction = false;
  if (q != end_ && *q == '.') {
    ++q;
    if (q == end_ || !is_digit(*q)) return fail(q, "invalid number; expected a digit after '.'");
    while (q != end_ && is_digit(*q)) ++q;
    fraction = true;
  }
  if (q != end_ && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q != end_ && (*q == '+' || *q == '-')) ++q;
    if (q == end_ || !is_digit(*q)) return fail(q, "invalid number; expected a digit in the exponent");
    while (q != end_ && is_digit(*q)) ++q;
    fraction = true;
  }
  Pos pos = here(start);
  p_ = q;
  if (!fraction) {
    // Up to 19 digits cannot overflow; 20 may, more always do.
    bool fits = count < 20;
    if (count == 20) fits = fits_u64(digits);
    if (fits && (!negative || u <= (std::uint64_t{1} << 63))) {
      out.kind_ = negative ? Kind::Signed : Kind::Unsigned;
      out.n_.u = negative ? std::uint64_t{0} - u : u;
      out.pos_ = out.end_ = pos;
      return true;
    }
  }
  double d = 0;
  if (!parse_double(start, q, d)) {
    std::string_view lexeme(start, static_cast<std::size_t>(q - start));
    std::string m = "number overflow parsing '";
    if (lexeme.size() > 40) {
      m += lexeme.substr(0, 40);
      m += "…";
    } else {
      m += lexeme;
    }
    m += '\'';
    // Where nlohmann put it: the number's last byte.
    return fail(q - 1, m);
  }
  out.kind_ = Kind::Float;
  out.n_.f = d;
  out.pos_ = out.end_ = pos;
  std::get_if<std::string>(&out.data_)->assign(start, q);
  return true;
}

// p_ stands at the opening quote.
bool Reader::string(std::string& out) {
  const char* start = p_ + 1;
  const char* q = start;
  for (;;) {
    q = scan_plain(q, end_);
    if (q == end_) return fail(q, "invalid string: missing closing quote");
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      out.assign(start, q);
      p_ = q + 1;
      return true;
    }
    if (c >= 0x80) {
      const char* bad = nullptr;
      q = skip_utf8(q, end_, bad);
      if (bad != nullptr) return fail(bad, "invalid string: invalid UTF-8");
      continue;
    }
    if (c == '\\') return string_escaped(start, q, out);
    return fail(q, std::string("invalid string: control character U+00") + kHex[c >> 4] + kHex[c & 0xF] +
                       " must be escaped");
  }
}

// The slow half of string(): from the first backslash on, the text is
// copied piece by piece.
bool Reader::string_escaped(const char* start, const char* q, std::string& out) {
  out.assign(start, q);
  for (;;) {
    // q stands at a backslash here.
    q = escape(q, out);
    if (q == nullptr) return false;
    const char* run = q;
    for (;;) {
      q = scan_plain(q, end_);
      if (q == end_) return fail(q, "invalid string: missing closing quote");
      auto c = static_cast<unsigned char>(*q);
      if (c < 0x80) break;
      const char* bad = nullptr;
      q = skip_utf8(q, end_, bad);
      if (bad != nullptr) return fail(bad, "invalid string: invalid UTF-8");
    }
    out.append(run, q);
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      p_ = q + 1;
      return true;
    }
    if (c != '\\') {
      return fail(q, std::string("invalid string: control character U+00") + kHex[c >> 4] + kHex[c & 0xF] +
                         " must be escaped");
    }
  }
}

// One escape at q (a backslash) appended to out; the byte after it, or
// nullptr after a failure.
const char* Reader::escape(const char* q, std::string& out) {
  ++q;
  if (q == end_) {
    fail(q, "invalid string: missing closing quote");
    return nullptr;
  }
  char simple = 0;
  switch (*q) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default:
      fail(q, "invalid string: unknown escape after backslash");
      return nullptr;
  }
  if (simple != 0) {
    out += simple;
    return q + 1;
  }
  // \uXXXX; q stands at the 'u'.
  const char* bad = nullptr;
  std::uint32_t cp = hex4(q + 1, end_, bad);
  if (bad != nullptr) {
    fail(bad, "invalid string: '\\u' must be followed by 4 hex digits");
    return nullptr;
  }
  q += 5;
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    fail(q - 1, "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
    return nullptr;
  }
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    constexpr std::string_view kPair = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
    if (q == end_ || *q != '\\') {
      fail(q, kPair);
      return nullptr;
    }
    if (q + 1 == end_ || q[1] != 'u') {
      fail(q + 1, kPair);
      return nullptr;
    }
    std::uint32_t low = hex4(q + 2, end_, bad);
    if (bad != nullptr) {
      fail(bad, "invalid string: '\\u' must be followed by 4 hex digits");
      return nullptr;
    }
    q += 6;
    if (low < 0xDC00 || low > 0xDFFF) {
      fail(q - 1, kPair);
      return nullptr;
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(cp, out);
  return q;
}

bool Reader::array(Value& out) {
  const char* open = p_;
  if (depth_ == kMaxDepth) return fail(open, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  ++depth_;
  Pos pos = here(open);
  ++p_;
  std::size_t base = values_.size();
  skip_space();
  if (p_ == end_ || *p_ != ']') {
    for (bool more = true; more;) {
      if (!element([&]() -> Value& { return values_.emplace_back(); })) return false;
      if (!after_element(']', "',' or ']'", more)) return false;
    }
  }
  Pos end = here(p_);
  ++p_;
  auto first = values_.begin() + static_cast<std::ptrdiff_t>(base);
  out.kind_ = Kind::Array;
  out.pos_ = pos;
  out.end_ = end;
  out.data_.emplace<std::vector<Value>>(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
  values_.erase(first, values_.end());
  --depth_;
  return true;
}

bool Reader::object(Value& out) {
  const char* open = p_;
  if (depth_ == kMaxDepth) return fail(open, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  ++depth_;
  Pos pos = here(open);
  ++p_;
  std::size_t base = members_.size();
  skip_space();
  if (p_ == end_ || *p_ != '}') {
    for (bool more = true; more;) {
      if (p_ == end_ || *p_ != '"') return fail_expected(p_, "a string key");
      std::size_t index = members_.size();
      members_.emplace_back();
      members_.back().key_pos = here(p_);
      if (!string(members_.back().key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return fail_expected(p_, "':'");
      ++p_;
      skip_space();
      if (!element([&]() -> Value& { return members_[index].value; })) return false;
      if (!after_element('}', "',' or '}'", more)) return false;
    }
  }
  Pos end = here(p_);
  ++p_;
  auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
  out.kind_ = Kind::Object;
  out.pos_ = pos;
  out.end_ = end;
  out.data_.emplace<std::vector<Member>>(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
  members_.erase(first, members_.end());
  --depth_;
  return true;
}

}  // namespace detail

Result<Value> parse(std::string_view text) {
  Scratch fresh;
  Scratch* chosen = &fresh;
  if (platform::kThreadLocalDestructorsWork) {
    thread_local Scratch kept;
    // Only reused when free (a parse cannot nest, but stay safe if one does).
    if (!kept.busy) chosen = &kept;
  }
  Scratch& scratch = *chosen;
  scratch.busy = true;
  Result<Value> r = detail::Reader(text, scratch).run();
  scratch.values.clear();
  scratch.members.clear();
  if (scratch.values.capacity() > kKeptScratch) std::vector<Value>().swap(scratch.values);
  if (scratch.members.capacity() > kKeptScratch) std::vector<Member>().swap(scratch.members);
  scratch.busy = false;
  return r;
}

}  // namespace arvolet::json
