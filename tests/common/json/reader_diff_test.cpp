// Our reader against nlohmann's strict parser, which stays the oracle: the
// same documents accepted, and the same tree (kinds, values, key order,
// repeated keys) for each accepted one.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json/dom.h"

namespace arvolet::json {
namespace {

using Json = nlohmann::json;

// One event of a document read in order; numbers keep their bits.
struct Event {
  // Left implicit so that a braced list such as {'n'} or {'u', 5} turns into an event where one is
  // expected. Events without a payload keep zero bits and empty text, and so compare equal by kind
  // alone.
  Event(char k, std::uint64_t b = 0, std::string t = {}) : kind(k), bits(b), text(std::move(t)) {}
  char kind;  // n b u i f s k { } [ ]
  // Holds 0 or 1 for a boolean, the value of an unsigned number, a signed number converted to
  // unsigned, or the raw bits of a double.
  std::uint64_t bits;
  // The decoded text of a string or key, or the source spelling of a float; empty for the other
  // kinds.
  std::string text;
  bool operator==(const Event&) const = default;
};

// GoogleTest finds this function by argument lookup and uses it to print events when a comparison
// fails. Zero bits are left out, so an unsigned 0 prints as a bare u.
void PrintTo(const Event& e, std::ostream* os) {
  *os << e.kind;
  if (e.bits != 0) *os << " bits=" << e.bits;
  if (!e.text.empty()) *os << " \"" << e.text << '"';
}

// Comparing bits is stricter than comparing doubles: 0.0 == -0.0 holds, but their bits differ, so
// a lost sign shows up. The copy through memcpy avoids reading a double through a pointer of
// another type.
std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// nlohmann's events, with the rules nlohmann leaves to us: a byte-order mark
// refused, nesting past kMaxDepth refused, and a NUL byte (which nlohmann
// takes for the end of the input) refused wherever it stands.
class Oracle : public nlohmann::json_sax<Json> {
 public:
  std::vector<Event> events;
  // Number of containers open at this moment, raised by open and lowered by close.
  int depth = 0;

  bool null() override { return put({'n'}); }
  bool boolean(bool b) override { return put({'b', b ? 1u : 0u}); }
  bool number_integer(number_integer_t i) override { return put({'i', static_cast<std::uint64_t>(i)}); }
  bool number_unsigned(number_unsigned_t u) override { return put({'u', u}); }
  // Keeps the spelling next to the value, so our lexeme is compared as well: 1.50 and 1.5 have
  // equal bits but different text.
  bool number_float(number_float_t f, const string_t& s) override { return put({'f', bits_of(f), s}); }
  bool string(string_t& s) override { return put({'s', 0, s}); }
  // JSON text has no binary values, so this event would itself be a mismatch; false ends the parse
  // as a refusal.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open('{'); }
  bool key(string_t& s) override { return put({'k', 0, s}); }
  bool end_object() override { return close('}'); }
  bool start_array(std::size_t) override { return open('['); }
  bool end_array() override { return close(']'); }
  // Returning false makes sax_parse report failure, which is all the comparison needs; the
  // library's own message is not used.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The result tells the library to go on, so recording an event never stops the parse.
  bool put(Event e) {
    events.push_back(std::move(e));
    return true;
  }
  bool open(char c) {
    // Tested before the count goes up: kMaxDepth containers may be open at once, and the next
    // opening bracket is refused. Brackets and braces share the one count.
    if (depth == kMaxDepth) return false;
    ++depth;
    return put({c});
  }
  bool close(char c) {
    --depth;
    return put({c});
  }
};

// Returns whether the document should be accepted. The events are complete only when it is; after
// a refusal they may be untouched or hold just the part read before the fault.
bool oracle(std::string_view doc, std::vector<Event>& events) {
  // Both rules are checked on the raw bytes, because the events alone would not show that such a
  // byte was there.
  if (doc.starts_with("\xEF\xBB\xBF") || doc.find('\0') != std::string_view::npos) return false;
  Oracle o;
  bool ok = false;
  // An exception from the library counts as a refusal like a false result, so that it does not end
  // the test run.
  try {
    ok = Json::sax_parse(doc.begin(), doc.end(), &o);
  } catch (const Json::exception&) {
    ok = false;
  }
  events = std::move(o.events);
  return ok;
}

// Offsets of each line's first byte, to turn positions back into offsets.
std::vector<std::size_t> line_starts(std::string_view doc) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < doc.size(); ++i) {
    // Only a line feed ends a line; in "\r\n" the carriage return is an ordinary last byte of its
    // line.
    if (doc[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// Our tree as events. Each position must point at the byte its token starts
// with, later than the one before: that pins positions to the text.
class Flatten {
 public:
  // Keeps a view, not a copy, so the document must outlive this object.
  Flatten(std::string_view doc) : doc_(doc), starts_(line_starts(doc)) {}
  std::vector<Event> events;

  // Walks depth first and emits a container's opening, its contents and then its closing, the
  // order in which the oracle receives its events. The vectors can then be compared element by
  // element. Each mark comes before the matching push, because mark looks at whether any event
  // exists yet.
  void value(const Value& v) {
    switch (v.kind()) {
      case Kind::Null: mark(v.pos(), "n"); events.push_back({'n'}); break;
      case Kind::Bool: mark(v.pos(), "tf"); events.push_back({'b', v.as_bool() ? 1u : 0u}); break;
      case Kind::Unsigned: mark(v.pos(), "0123456789"); events.push_back({'u', v.as_unsigned()}); break;
      // A Signed value must begin with a minus sign, so a non-negative integer given this kind
      // fails here as well as in the event comparison.
      case Kind::Signed:
        mark(v.pos(), "-");
        events.push_back({'i', static_cast<std::uint64_t>(v.as_signed())});
        break;
      case Kind::Float: mark(v.pos(), "-0123456789"); events.push_back({'f', bits_of(v.as_float()), v.lexeme()}); break;
      case Kind::String: mark(v.pos(), "\""); events.push_back({'s', 0, v.as_string()}); break;
      case Kind::Array:
        mark(v.pos(), "[");
        events.push_back({'['});
        for (const Value& item : v.items()) value(item);
        // Must follow the items, since marks have to move forward through the text: for [1] they
        // fall on offsets 0, 1 and 2.
        mark(v.end(), "]");
        events.push_back({']'});
        break;
      case Kind::Object:
        mark(v.pos(), "{");
        events.push_back({'{'});
        for (const Member& m : v.members()) {
          mark(m.key_pos, "\"");
          events.push_back({'k', 0, m.key});
          value(m.value);
        }
        mark(v.end(), "}");
        events.push_back({'}'});
        break;
    }
  }

 private:
  // A failed ASSERT returns from this function only; the walk carries on and the test keeps the
  // failure. The line is checked before it indexes starts_, and the offset before it indexes doc_.
  void mark(Pos p, std::string_view first_bytes) {
    ASSERT_GE(p.line, 1u);
    ASSERT_LE(p.line, starts_.size());
    ASSERT_GE(p.column, 1u);
    std::size_t offset = starts_[p.line - 1] + p.column - 1;
    ASSERT_LT(offset, doc_.size());
    EXPECT_NE(first_bytes.find(doc_[offset]), std::string_view::npos) << "at offset " << offset;
    // The second half lets the first token stand at offset 0, where last_ is still 0 and nothing
    // is strictly greater. Once an event exists, repeating a position fails.
    EXPECT_TRUE(offset > last_ || (offset == 0 && last_ == 0 && events.empty())) << "at offset " << offset;
    last_ = offset;
  }

  std::string_view doc_;
  std::vector<std::size_t> starts_;
  std::size_t last_ = 0;
};

// Compares one document; false when a check failed.
bool same(const std::string& doc) {
  std::vector<Event> want;
  bool accepted = oracle(doc, want);
  auto ours = parse(doc);
  // A disagreement ends the comparison here, because one side then has no tree to compare.
  if (accepted != bool(ours)) {
    ADD_FAILURE() << (accepted ? "we refused: " + ours.error().message() : std::string("we accepted"));
    return false;
  }
  if (!ours) {
    const std::string& m = ours.error().message();
    // When both refuse, only the shape of our message is checked, as the two parsers word and
    // place faults differently. The search runs from the end because the position closes the
    // message, after any text quoted from the document.
    std::size_t at = m.rfind(" at line ");
    bool form = at != std::string::npos && m.find(" column ", at) != std::string::npos;
    EXPECT_TRUE(form) << m;
    return form;
  }
  Flatten flat(doc);
  flat.value(*ours);
  EXPECT_EQ(flat.events, want);
  // Also takes in the checks made inside mark, which has no result of its own to return.
  return !::testing::Test::HasFailure();
}

// Makes a document readable in a failure trace. Printable ASCII stays as it is and other bytes
// become \x and two digits; the backslash is escaped too, as \x5c, so that a real one cannot be
// mistaken for the start of an escape.
std::string hex(const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: with a signed char, a byte such as 0xC3 would be negative and the
  // shift would give a negative index into kHex.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Built once, on first use. The entries carry no expected result, since the oracle supplies it, so
// a new document can be added without further work.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> d = {
        // numbers
        "0", "-0", "-0.0", "1", "-1", "01", "-01", "00", "1.", ".1", "+1", "-", "1e", "1e+", "1E-", "1e5", "1E+2",
        "2.5e-1", "0.1", "1.50", "0e0", "-0e-0", "18446744073709551615", "18446744073709551616",
        "99999999999999999999", "100000000000000000000", "9223372036854775807", "9223372036854775808",
        "-9223372036854775808", "-9223372036854775809", "-18446744073709551616", "123456789012345678901234567890",
        "1e400", "-1e400", "1e-400", "-1e-400", "4.9e-324", "2e-324", "3e-324", "2.2250738585072011e-308",
        "1.7976931348623157e308", "1.7976931348623159e308", "0.00000000000000000000001e-300", "1e99999999999999999999",
        "1e-99999999999999999999", "NaN", "Infinity", "-Infinity", "0x10", "1_000", "[1,-]", "[1.e5]", "[-.5]",
        // literals
        "true", "false", "null", "tru", "nul", "truex", "True", "[nulll]", "[true false]", "[null,]",
        // strings
        R"("")", R"("abc")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("\u00e9\u00E9")", R"("\ud83d\ude00")",
        R"("\uD83D\uDE00")", R"("\ud800")", R"("\udc00")", R"("\ude00\ud83d")", R"("\ud800\u0041")",
        R"("\ud800\n")", R"("\ud800\")", R"("\ud800\x")", R"("\ud800\udbff")", R"("\udbff\udfff")",
        R"("\u12G4")", R"("\u12")", R"("\x41")", R"("\'")", "\"abc", "\"ab\\", "'a'", "\"\x7F\"", "\"\x01\"",
        "\"\x1F\"", "\"a\tb\"", "\"\xC3\xA9\"", "\"\xE2\x82\xAC\"", "\"\xF0\x9F\x98\x80\"", "\"\xF4\x8F\xBF\xBF\"",
        "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x80\x80\"", "\"\xE0\x9F\xBF\"", "\"\xED\xA0\x80\"",
        "\"\xED\x9F\xBF\"", "\"\xEE\x80\x80\"", "\"\xF0\x80\x80\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xC3\"", "\"\xE2\x82\"", "\"\xF0\x9F\x98\"", "\"\xC3",
        "\"\xE2\x82", "\"0123456789abcdef0123456789abcdef01234\"", "\"0123456789\\u0041abcdef\xC3\xA9z\\n\"",
        // structure
        "{}", "[]", "{\"a\":1,\"a\":2,\"\":[]}", "{\"a\" 1}", "{\"a\":}", "{\"a\":1,}", "[1,2,]", "[,]", "{,}",
        "{1:2}", "{\"a\":1 \"b\":2}", "[1 2]", "[", "]", "{", "}", "{\"a\"", "{\"a\":", "[1", "[1,", "[[[]]]",
        "// c\n{}", "/* c */ {}", "{} // c", " \t\r\n{} \n", "\f{}", "{}\f", "\v[]", "\xC2\xA0[]", "[]\x00",
        std::string("[1]\0", 4), std::string("\0", 1), std::string("[\"a\0\"]", 6), "\xEF\xBB\xBF{}",
        "\xEF\xBB{}", " \xEF\xBB\xBF{}", "", " ", "{}{}", "[] []", "{\"a\":[{\"b\":null}],\"c\":{\"d\":[true,-2.5e3]}}",
        "[1,\n 2,\r\n 3]", "{\n  \"k\": \"v\",\n  \"n\": [\n    1\n  ]\n}",
    };
    // The deepest array nesting that is accepted, followed by one level more.
    d.push_back(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'));
    d.push_back(std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'));
    std::string objects;
    for (int i = 0; i < kMaxDepth + 1; ++i) objects += "{\"a\":";
    d.push_back(objects + "1" + std::string(kMaxDepth + 1, '}'));
    // Dropping the first five bytes removes one {"a": and leaves kMaxDepth objects. The array
    // around them makes the total one too many, which catches a reader that counts arrays and
    // objects separately.
    d.push_back("[" + objects.substr(5) + "1" + std::string(kMaxDepth, '}') + "]");
    return d;
  }();
  return docs;
}

TEST(ReaderDiff, Corpus) {
  for (const std::string& doc : corpus()) {
    SCOPED_TRACE(hex(doc));
    // The result is ignored on purpose of coverage: a failure is already recorded, and the
    // remaining documents are still compared.
    same(doc);
  }
}

// Random edits of valid documents: each edit one byte or a short slice, from
// bytes that matter to the grammar, so that most results sit near the rules'
// edges. A fixed seed keeps the run the same every time.
TEST(ReaderDiff, Mutations) {
  const std::vector<std::string> seeds = {
      "{\"objects\":{\"a/b.ogg\":{\"hash\":\"0123456789abcdef\",\"size\":123},\"c\":{\"hash\":\"\",\"size\":0}}}",
      "{\n  \"id\": \"1.20\",\n  \"args\": [\"--x\", {\"rules\": [{\"action\": \"allow\"}], \"value\": -0.5e+3}],\n"
      "  \"n\": [null, true, false, 18446744073709551615, -9223372036854775808, 1e-7]\n}",
      "[\"\\u00e9\\ud83d\\ude00\\n\\\"\", \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", {\"\": {}}, [[]], 0.0, -0]",
  };
  static const char kBytes[] = "{}[]:,\"\\ \t\n\r0123456789-+.eEtrufalsn/*'abcdx\xC2\xA0\x80\xBF\xC0\xC3\xE0\xED"
                               "\xEF\xF0\xF4\xF5\xFF\x1F\x7F";
  std::mt19937 rng(20240611);
  // The standard fixes the sequence of mt19937 for a given seed, but not the results of its
  // distribution classes, so the remainder keeps the choices independent of the library.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  int failures = 0;
  // Stops after five counted failures, so that one broken rule does not fill the log with
  // thousands of documents.
  for (int round = 0; round < 4000 && failures < 5; ++round) {
    std::string doc = seeds[pick(seeds.size())];
    int edits = 1 + static_cast<int>(pick(3));
    for (int e = 0; e < edits; ++e) {
      // May equal the size, which lets an insertion land at the very end. The edits that need an
      // existing byte test for that value and then do nothing.
      std::size_t at = pick(doc.size() + 1);
      // About one byte in fifty is NUL. It is drawn separately, because the - 1 keeps the
      // terminator of kBytes out of the choice.
      char byte = pick(50) == 0 ? '\0' : kBytes[pick(sizeof kBytes - 1)];
      switch (pick(5)) {
        case 0:
          if (at < doc.size()) doc.erase(at, 1);
          break;
        case 1:
          doc.insert(at, 1, byte);
          break;
        case 2:
          if (at < doc.size()) doc[at] = byte;
          break;
        case 3:
          doc.insert(at, doc.substr(pick(doc.size()), 1 + pick(6)));
          break;
        default:
          // Cuts off the tail, which yields unfinished documents. The extra draw limits this to
          // about one edit in twenty, so that most documents keep their length; at is never above
          // the size, so the call cannot pad.
          if (pick(4) == 0) doc.resize(at);
          break;
      }
    }
    SCOPED_TRACE(hex(doc));
    if (!same(doc)) ++failures;
  }
}

}  // namespace
}  // namespace arvolet::json
