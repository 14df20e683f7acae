#include "common/json/dom.h"

#include <cassert>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace arvolet::json {

// ---- Value ----

Value Value::null(Pos pos) {
  Value v;
  v.pos_ = v.end_ = pos;
  return v;
}

Value Value::boolean(bool b, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Bool;
  v.n_.b = b;
  return v;
}

Value Value::unsigned_int(std::uint64_t u, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Unsigned;
  v.n_.u = u;
  return v;
}

Value Value::signed_int(std::int64_t i, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Signed;
  v.n_.i = i;
  return v;
}

Value Value::floating(double f, std::string lexeme, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Float;
  v.n_.f = f;
  v.data_ = std::move(lexeme);
  return v;
}

Value Value::string(std::string s, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::String;
  v.data_ = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items, Pos pos, Pos end) {
  Value v = null(pos);
  v.kind_ = Kind::Array;
  v.end_ = end;
  v.data_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members, Pos pos, Pos end) {
  Value v = null(pos);
  v.kind_ = Kind::Object;
  v.end_ = end;
  v.data_ = std::move(members);
  return v;
}

bool Value::as_bool() const {
  assert(kind_ == Kind::Bool);
  return n_.b;
}

std::uint64_t Value::as_unsigned() const {
  assert(kind_ == Kind::Unsigned);
  return n_.u;
}

std::int64_t Value::as_signed() const {
  assert(kind_ == Kind::Signed);
  return n_.i;
}

double Value::as_float() const {
  assert(kind_ == Kind::Float);
  return n_.f;
}

const std::string& Value::lexeme() const {
  assert(kind_ == Kind::Float);
  return *std::get_if<std::string>(&data_);
}

const std::string& Value::as_string() const {
  assert(kind_ == Kind::String);
  return *std::get_if<std::string>(&data_);
}

const std::vector<Value>& Value::items() const {
  assert(kind_ == Kind::Array);
  return *std::get_if<std::vector<Value>>(&data_);
}

const std::vector<Member>& Value::members() const {
  assert(kind_ == Kind::Object);
  return *std::get_if<std::vector<Member>>(&data_);
}

const Value* Value::find(std::string_view key) const {
  const auto* members = std::get_if<std::vector<Member>>(&data_);
  if (members == nullptr) return nullptr;
  for (const Member& m : *members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

std::string at(std::string_view message, Pos pos) {
  std::string out(message);
  out += " at line ";
  out += std::to_string(pos.line);
  out += " column ";
  out += std::to_string(pos.column);
  return out;
}

namespace {

// ---- positions ----

// Watches every byte the parser takes, so that each event can be stamped with
// where its token began. Strings are followed (with their escapes) only so
// that quotes and digits inside them are not taken for token starts.
struct Tracker {
  std::size_t offset = 0;  // bytes taken so far
  Pos last{1, 0};          // the byte taken last
  bool after_newline = false;
  bool in_string = false;
  bool escaped = false;
  bool after_separator = true;
  Pos string_start;
  Pos number_start;
  std::size_t number_start_offset = 0;

  void step(char c) {
    ++offset;
    if (after_newline) {
      ++last.line;
      last.column = 1;
    } else {
      ++last.column;
    }
    after_newline = c == '\n';
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      return;
    }
    if (c == '"') {
      in_string = true;
      string_start = last;
    } else if (after_separator && (c == '-' || (c >= '0' && c <= '9'))) {
      number_start = last;
      number_start_offset = offset - 1;
    }
    switch (c) {
      case ' ': case '\t': case '\n': case '\r':
      case '{': case '}': case '[': case ']': case ':': case ',':
        after_separator = true;
        break;
      default:
        after_separator = false;
    }
  }
};

// The input as nlohmann reads it: one byte per increment, each reported to
// the tracker.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, Tracker* t) : p_(p), t_(t) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    t_->step(*p_);
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  Tracker* t_;
};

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

std::size_t decimal_digits(std::uint64_t u) {
  std::size_t n = 1;
  while (u >= 10) {
    u /= 10;
    ++n;
  }
  return n;
}

// ---- nlohmann's messages ----

// Bytes that are not well-formed UTF-8 shown as <0xNN>, so a message is
// always printable text.
std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool good = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      good = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (good) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "<0x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      out += '>';
      ++i;
    }
  }
  return out;
}

// nlohmann quotes the whole offending token ("last read: '...'"), which for
// a broken string can be megabytes; keep only its end, where the fault is.
std::string shorten_last_read(std::string msg) {
  constexpr std::string_view kMark = "; last read: '";
  constexpr std::size_t kKeep = 40;
  std::size_t start = msg.find(kMark);
  if (start == std::string::npos) return msg;
  start += kMark.size();
  std::size_t stop = msg.rfind("'; expected ");
  if (stop == std::string::npos || stop < start) stop = msg.size() - 1;
  if (stop < start || stop - start <= kKeep) return msg;
  std::size_t cut = stop - kKeep;
  // Do not begin inside a UTF-8 sequence.
  while (cut < stop && (static_cast<unsigned char>(msg[cut]) & 0xC0) == 0x80) ++cut;
  msg.replace(start, cut - start, "…");
  return msg;
}

// "[json.exception.parse_error.101] parse error at line 1, column 5: text"
// becomes "text"; nlohmann's position is replaced by ours.
std::string strip_prefix(std::string_view what) {
  if (std::size_t p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
  if (what.starts_with("parse error")) {
    std::size_t col = what.find(", column ");
    std::size_t colon = col == std::string_view::npos ? col : what.find(": ", col);
    if (colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    } else if (what.starts_with("parse error: ")) {
      what.remove_prefix(13);
    }
  }
  return printable(shorten_last_read(std::string(what)));
}

// ---- the tree builder ----

class Builder {
 public:
  using Json = nlohmann::json;

  Builder(std::string_view text, const Tracker& t) : text_(text), t_(t) {
    frames_.reserve(kMaxDepth);
  }

  bool null() { return put(Value::null(literal_pos(4))); }
  bool boolean(bool b) { return put(Value::boolean(b, literal_pos(b ? 4 : 5))); }
  bool number_unsigned(Json::number_unsigned_t u) {
    return put_number(Value::unsigned_int(u, t_.number_start), decimal_digits(u));
  }
  bool number_integer(Json::number_integer_t i) {
    auto magnitude = std::uint64_t{0} - static_cast<std::uint64_t>(i);
    return put_number(Value::signed_int(i, t_.number_start), 1 + decimal_digits(magnitude));
  }
  bool number_float(Json::number_float_t f, const Json::string_t& lexeme) {
    return put_number(Value::floating(f, lexeme, t_.number_start), lexeme.size());
  }
  bool string(Json::string_t& s) { return put(Value::string(s, t_.string_start)); }
  bool binary(Json::binary_t&) { return false; }  // never produced from JSON text

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(Json::string_t& k) {
    members_.push_back(Member{k, t_.string_start, Value()});
    return true;
  }

  bool end_array() {
    Frame f = frames_.back();
    frames_.pop_back();
    auto first = values_.begin() + static_cast<std::ptrdiff_t>(f.base);
    std::vector<Value> items(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
    values_.erase(first, values_.end());
    return put(Value::array(std::move(items), f.pos, t_.last));
  }

  bool end_object() {
    Frame f = frames_.back();
    frames_.pop_back();
    auto first = members_.begin() + static_cast<std::ptrdiff_t>(f.base);
    std::vector<Member> members(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    return put(Value::object(std::move(members), f.pos, t_.last));
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (done_ && !only_space_follows()) return false;
    // nlohmann counts the byte it stopped at, 1-based.
    std::size_t index = position == 0 ? 0 : position - 1;
    error_ = at(strip_prefix(e.what()), pos_at(text_, index));
    return false;
  }

  // After the root value. nlohmann stops at a NUL byte as at the end of the
  // input, so a successful parse is checked here too.
  bool only_space_follows() {
    std::size_t i = root_end_;
    while (i < text_.size() && is_space(text_[i])) ++i;
    if (i == text_.size()) return true;
    error_ = at("trailing characters", pos_at(text_, i));
    return false;
  }

  Value take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    bool object;
    Pos pos;
    std::size_t base;  // where its items or members begin in the scratch stacks
  };

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Literals are read to their last letter and never span lines.
  Pos literal_pos(std::uint32_t length) const {
    Pos p = t_.last;
    p.column -= length - 1;
    return p;
  }

  bool open(bool object) {
    if (frames_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      error_ = at("nesting deeper than " + std::to_string(kMaxDepth) + " levels", t_.last);
      return false;
    }
    frames_.push_back(Frame{object, t_.last, object ? members_.size() : values_.size()});
    return true;
  }

  // A number is reported after the byte that ends it has been read, so the
  // root's end comes from its start and length instead of the byte count.
  bool put_number(Value v, std::size_t length) {
    if (frames_.empty()) {
      root_ = std::move(v);
      done_ = true;
      root_end_ = t_.number_start_offset + length;
      return true;
    }
    return put(std::move(v));
  }

  bool put(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      done_ = true;
      root_end_ = t_.offset;
    } else if (frames_.back().object) {
      members_.back().value = std::move(v);
    } else {
      values_.push_back(std::move(v));
    }
    return true;
  }

  std::string_view text_;
  const Tracker& t_;
  std::vector<Frame> frames_;
  // Items and members of the open containers, innermost last; a closing
  // bracket moves its own into a vector of exactly their size.
  std::vector<Value> values_;
  std::vector<Member> members_;
  Value root_;
  bool done_ = false;
  std::size_t root_end_ = 0;
  std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view text) {
  // nlohmann would skip a byte-order mark without a word.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Error::msg(at("expected value, found a byte-order mark", Pos{1, 1}));
  }
  Tracker tracker;
  Builder builder(text, tracker);
  CountingIterator first(text.data(), &tracker);
  CountingIterator last(text.data() + text.size(), &tracker);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &builder);
  } catch (const nlohmann::json::exception& e) {
    // Not expected with a handler that reports every fault, but nlohmann's
    // exceptions stop here whatever happens.
    return Error::msg(at(strip_prefix(e.what()), tracker.last));
  }
  if (ok) ok = builder.only_space_follows();
  if (!ok) {
    if (builder.error().empty()) return Error::msg(at("invalid JSON", tracker.last));
    return Error::msg(builder.error());
  }
  return builder.take_root();
}

}  // namespace arvolet::json
