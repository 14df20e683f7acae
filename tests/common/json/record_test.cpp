/*
 * Reads small documents into a Pack through parse_as and compares either the filled struct or the
 * exact error text. Pack's from_json describes the fields to a Record, one call per key, and
 * returns what finish reports; read_tag stands for a field with a rule of its own. Small builders
 * put one value into an otherwise valid document, so that its column is known beforehand, and
 * build the expected Pack from the same starting point. A last test covers the sign of zero, which
 * comparing structs cannot see.
 */
#include "common/json/record.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace arvolet;
using namespace arvolet::json;

// A record with one field of each kind the readers know.
struct Pack {
  std::string id;
  std::uint32_t size = 0;
  // Stays empty both when the key is absent and when its value is null; the fields that are not
  // optional refuse null.
  std::optional<std::string> note;
  // Not empty by default, so the tests can tell an absent key, which keeps "base", from an empty
  // list, which replaces it.
  std::vector<std::string> mods{"base"};
  // Starts as true so that reading false makes a visible change.
  bool flag = true;
  std::uint64_t total = 0;
  std::int64_t delta = 0;
  double ratio = 0;
  std::map<std::string, std::uint32_t> sums;
  std::string tag = "none";
  // Compares every field, so a reader that disturbs a field other than its own is caught too.
  bool operator==(const Pack&) const = default;
};

// Reads the value as an ordinary string first and passes a fault from that step on unchanged, so a
// number here would be reported as a wrong type. Only then does it apply its own rule, and an
// empty string becomes an invalid value at the position of v.
Result<void> read_tag(const Value& v, std::string& out) {
  if (auto r = from_json(v, out); !r) return r;
  if (out.empty()) return invalid_value(v, "an empty string", "a tag");
  return ok();
}

// Fields whose keys are absent keep what out already held, which is how the defaults of Pack
// survive. The order of the calls is visible to users: when both required keys are missing, id is
// reported because it is declared first.
Result<void> from_json(const Value& v, Pack& out) {
  // The name is used in messages when the value is not an object, as in "expected struct Pack".
  Record r(v, "struct Pack");
  r.required("id", out.id)
      .required("size", out.size)
      .optional("note", out.note)
      .optional("mods", out.mods)
      .optional("flag", out.flag)
      .optional("total", out.total)
      .optional("delta", out.delta)
      .optional("ratio", out.ratio)
      .optional("sums", out.sums)
      .custom<std::string, &read_tag>("tag", out.tag, false);
  // The chained calls hand back no result here, so every fault reaches the caller through this
  // one. A missing key is reported at the closing brace: {"id":"a"} gives column 10.
  return r.finish();
}

// {"id":"a","size":1,<extra>}; the extra member's value starts at column 24
// when its key is one letter long, e.g. "k".
std::string with(const std::string& extra) { return R"({"id":"a","size":1,)" + extra + "}"; }
// The size given as `lexeme`, which starts at column 18.
std::string size_of(const std::string& lexeme) { return R"({"id":"a","size":)" + lexeme + "}"; }
// The common part fills columns 1 to 19 and "total": takes the next eight, so the value starts at
// column 28. The same holds for other keys of five letters, such as delta and ratio.
std::string total_of(const std::string& lexeme) { return with(R"("total":)" + lexeme); }

// What a document with only the required keys reads as; the remaining fields hold their defaults.
Pack base() {
  Pack p;
  p.id = "a";
  p.size = 1;
  return p;
}
// Starts from base() so that a case states only what its extra member changes. The parameter is a
// plain function pointer, so the lambdas passed in cannot capture anything.
Pack changed(void (*edit)(Pack&)) {
  Pack p = base();
  edit(p);
  return p;
}

struct Case {
  const char* name;
  std::string doc;
  std::string error;  // empty: read, and equal to `want`
  // Looked at only when error is empty, so refused cases leave it at its default.
  Pack want{};
};

TEST(Record, Behaviour) {
  // Faults point at the offending value, and a duplicate at the second key. Listed keys may appear
  // once, even with equal values, while unknown keys are ignored however often they occur. Inside
  // a map the later value wins. For integers, the spelling decides the type before the range is
  // considered: 1.0 and -0 are the wrong type for u32, while 4294967296, one past the maximum, is
  // the right type with an invalid value. Strings quoted in messages are escaped and, when long,
  // cut to 64 characters.
  const std::vector<Case> cases = {
      {"required keys only", R"({"id":"a","size":1})", "", base()},
      {"keys in any order", R"({"size":1,"id":"a"})", "", base()},
      {"listed key twice", R"({"id":"a","size":1,"id":"b"})", "duplicate field `id` at line 1 column 20"},
      {"listed key twice with one value", R"({"id":"a","id":"a","size":1})", "duplicate field `id` at line 1 column 11"},
      {"optional key twice", with(R"("note":null,"note":null)"), "duplicate field `note` at line 1 column 32"},
      {"unknown key twice", R"({"id":"a","x":1,"x":[{"y":null}],"size":1})", "", base()},
      {"unknown key with any value", with(R"("X":{"id":null},"Id":-1.5)"), "", base()},
      {"map key twice: later wins", with(R"("sums":{"k":1,"j":3,"k":2})"), "",
       changed([](Pack& p) { p.sums = {{"j", 3}, {"k", 2}}; })},
      {"map value fault", with(R"("sums":{"k":-1})"), "invalid type: integer `-1`, expected u32 at line 1 column 32"},
      {"first required key missing", R"({"size":1})", "missing field `id` at line 1 column 10"},
      {"both missing: first in declaration order", R"({"note":"n"})", "missing field `id` at line 1 column 12"},
      {"later required key missing", R"({"id":"a"})", "missing field `size` at line 1 column 10"},
      {"missing across lines", "{\n\"id\": \"a\"\n\n}", "missing field `size` at line 4 column 1"},
      {"type fault before a missing key", R"({"size":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 9"},
      {"null where optional", with(R"("note":null)"), "", base()},
      {"optional set", with(R"("note":"n")"), "", changed([](Pack& p) { p.note = "n"; })},
      {"null for a list with a default", with(R"("mods":null)"), "invalid type: null, expected a sequence at line 1 column 27"},
      {"null for a boolean with a default", with(R"("flag":null)"), "invalid type: null, expected a boolean at line 1 column 27"},
      {"null for a required string", R"({"id":null,"size":1})", "invalid type: null, expected a string at line 1 column 7"},
      {"empty list replaces the default", with(R"("mods":[])"), "", changed([](Pack& p) { p.mods.clear(); })},
      {"fault inside a list", with(R"("mods":["a",1])"), "invalid type: integer `1`, expected a string at line 1 column 32"},
      {"boolean", with(R"("flag":false)"), "", changed([](Pack& p) { p.flag = false; })},
      {"string for a boolean", with(R"("flag":"true")"), "invalid type: string \"true\", expected a boolean at line 1 column 27"},
      {"u32 zero", size_of("0"), "", changed([](Pack& p) { p.size = 0; })},
      {"u32 max", size_of("4294967295"), "", changed([](Pack& p) { p.size = 4294967295u; })},
      {"u32 max+1", size_of("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
      {"u32 minus zero", size_of("-0"), "invalid type: integer `-0`, expected u32 at line 1 column 18"},
      {"u32 minus one", size_of("-1"), "invalid type: integer `-1`, expected u32 at line 1 column 18"},
      {"u32 fraction", size_of("1.0"), "invalid type: floating point `1.0`, expected u32 at line 1 column 18"},
      {"u32 exponent", size_of("1e0"), "invalid type: floating point `1e0`, expected u32 at line 1 column 18"},
      {"u32 as a string", size_of("\"1\""), "invalid type: string \"1\", expected u32 at line 1 column 18"},
      {"u32 as a boolean", size_of("true"), "invalid type: boolean `true`, expected u32 at line 1 column 18"},
      {"u64 zero", total_of("0"), "", base()},
      {"u64 max", total_of("18446744073709551615"), "",
       changed([](Pack& p) { p.total = 18446744073709551615u; })},
      {"u64 max+1", total_of("18446744073709551616"),
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 28"},
      {"u64 minus zero", total_of("-0"), "invalid type: integer `-0`, expected u64 at line 1 column 28"},
      {"u64 minus one", total_of("-1"), "invalid type: integer `-1`, expected u64 at line 1 column 28"},
      {"u64 far below zero", total_of("-99999999999999999999"),
       "invalid type: integer `-99999999999999999999`, expected u64 at line 1 column 28"},
      {"u64 fraction", total_of("1.0"), "invalid type: floating point `1.0`, expected u64 at line 1 column 28"},
      {"u64 exponent", total_of("1e0"), "invalid type: floating point `1e0`, expected u64 at line 1 column 28"},
      {"u64 as a string", total_of("\"1\""), "invalid type: string \"1\", expected u64 at line 1 column 28"},
      {"i64 min", with(R"("delta":-9223372036854775808)"), "",
       changed([](Pack& p) { p.delta = INT64_MIN; })},
      {"i64 max", with(R"("delta":9223372036854775807)"), "", changed([](Pack& p) { p.delta = INT64_MAX; })},
      {"i64 max+1", with(R"("delta":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {"i64 fraction", with(R"("delta":1.5)"), "invalid type: floating point `1.5`, expected i64 at line 1 column 28"},
      {"f64 from an integer", with(R"("ratio":3)"), "", changed([](Pack& p) { p.ratio = 3; })},
      {"f64 from a negative integer", with(R"("ratio":-2)"), "", changed([](Pack& p) { p.ratio = -2; })},
      {"f64 exponent", with(R"("ratio":2.5e-1)"), "", changed([](Pack& p) { p.ratio = 0.25; })},
      {"f64 as a string", with(R"("ratio":"1")"), "invalid type: string \"1\", expected f64 at line 1 column 28"},
      {"own reader accepts", with(R"("tag":"t")"), "", changed([](Pack& p) { p.tag = "t"; })},
      {"own reader refuses", with(R"("tag":"")"), "invalid value: an empty string, expected a tag at line 1 column 26"},
      {"array instead of the record", "[]", "invalid type: sequence, expected struct Pack at line 1 column 1"},
      {"null instead of the record", " null", "invalid type: null, expected struct Pack at line 1 column 2"},
      {"long string is cut in the message", size_of("\"" + std::string(100, 'x') + "\""),
       "invalid type: string \"" + std::string(64, 'x') + "…\", expected u32 at line 1 column 18"},
      {"escapes in the message", size_of(R"("a\"b\n")"),
       "invalid type: string \"a\\\"b\\n\", expected u32 at line 1 column 18"},
      {"syntax fault", R"({"id":"a","size":1,})", "unexpected '}'; expected a string key at line 1 column 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_as<Pack>(c.doc);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
      // Tests r again because the check above does not stop the test, and dereferencing a failed
      // result must be avoided.
      EXPECT_TRUE(r && *r == c.want);
    } else if (r) {
      ADD_FAILURE() << "accepted";
    } else {
      // The whole message is compared, so the wording, the quoted value and the position are all
      // fixed by the table.
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// Stands apart from the table because Pack compares doubles with ==, under which -0.0 equals 0.0.
// An integer spelling read into a double must still keep its sign, and signbit is what shows it.
TEST(Record, MinusZeroReadsAsNegativeZero) {
  auto r = parse_as<Pack>(R"({"id":"a","size":1,"ratio":-0})");
  // Fatal, since the next line reads a field of the result.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(std::signbit(r->ratio));
}

}  // namespace
