/*
 * Pins the exact bytes of the JSON writers by sending values through the file, compact and sorted
 * forms and comparing the text with literals. The first test builds a table of finished strings
 * and then compares row by row, so a new case is one more row. Rows that begin as text go through
 * the parser, to_ordered and the compact writer, which also fixes how repeated keys and number
 * limits survive a round trip. The second test ties append_string to the compact form, so that the
 * two ways of writing a string can't drift apart.
 */
#include "common/json/write.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace arvolet::json;

// The fields are b, a, c, out of byte order, so that output in insertion order differs from sorted
// output.
struct Note {
  std::string b;
  std::vector<std::string> a;
  std::map<std::string, std::string> c;
};

// Keys in the record's own order; Sorted puts them in byte order itself.
template <class Json>
Json to_json(const Note& n) {
  Json j = Json::object();
  j["b"] = n.b;
  j["a"] = n.a;
  j["c"] = n.c;
  return j;
}

// A parse failure comes back as text, so it shows up as a mismatch in its row instead of stopping
// the table from being built.
std::string parsed_compact(const std::string& doc) {
  auto v = parse(doc);
  if (!v) return "parse failed: " + v.error().message();
  return to_compact_text(to_ordered(*v));
}

// An object past the size where repeats are found through a hash table.
std::string many_keys(bool expected) {
  // Writes k0 to k29. The input has "k3":3 in its place and a second "k3":99 at the end; the
  // expected text has the one k3, fourth in order, already holding 99.
  std::string s = "{";
  for (int i = 0; i < 30; ++i) {
    if (i) s += ',';
    s += "\"k" + std::to_string(i) + "\":" + std::to_string(expected && i == 3 ? 99 : i);
  }
  if (!expected) s += ",\"k3\":99";
  return s + "}";
}

struct Case {
  const char* name;
  std::string got;
  std::string want;
};

TEST(Write, Behaviour) {
  const Note note{"Привет \"x\" \\ \n\t\x01", {}, {}};
  const Ordered nested = {{"a", {1, {{"x", true}}}}, {"e", Ordered::array()}};
  // The literal is split because a hex escape would take the following b as another digit. \xff
  // never occurs in UTF-8 and \xd0 is a lead byte with nothing after it; each becomes one U+FFFD,
  // the bytes EF BF BD.
  const Ordered broken = {{"n", "a\xff" "b\xd0"}};
  const std::vector<Case> cases = {
      {"file form", to_file_text(to_json<Ordered>(note)),
       "{\n  \"b\": \"Привет \\\"x\\\" \\\\ \\n\\t\\u0001\",\n  \"a\": [],\n  \"c\": {}\n}"},
      {"compact form", to_compact_text(to_json<Ordered>(note)),
       "{\"b\":\"Привет \\\"x\\\" \\\\ \\n\\t\\u0001\",\"a\":[],\"c\":{}}"},
      {"sorted form", to_sorted_text(to_json<Sorted>(note)),
       "{\"a\":[],\"b\":\"Привет \\\"x\\\" \\\\ \\n\\t\\u0001\",\"c\":{}}"},
      {"file form nests by two spaces", to_file_text(nested),
       "{\n  \"a\": [\n    1,\n    {\n      \"x\": true\n    }\n  ],\n  \"e\": []\n}"},
      {"slash and DEL stay raw", to_compact_text(Ordered{{"p", "a/b\x7f"}}), "{\"p\":\"a/b\x7f\"}"},
      {"sorting is by bytes", to_sorted_text(Sorted{{"b", 1}, {"B", 2}, {"a", {{"z", 0}, {"_", 0}}}}),
       "{\"B\":2,\"a\":{\"_\":0,\"z\":0},\"b\":1}"},
      {"invalid UTF-8, compact", to_compact_text(broken), "{\"n\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}"},
      {"invalid UTF-8, file", to_file_text(broken), "{\n  \"n\": \"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"\n}"},
      {"invalid UTF-8, sorted", to_sorted_text(Sorted(broken)), "{\"n\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}"},
      {"parsed value: later repeat wins in the first place",
       parsed_compact(R"({"a":1,"b":-0,"c":1.5,"d":[null,false,"s"],"a":{"x":-7}})"),
       R"({"a":{"x":-7},"b":0,"c":1.5,"d":[null,false,"s"]})"},
      {"parsed value: many keys", parsed_compact(many_keys(false)), many_keys(true)},
      {"parsed value: integer limits",
       parsed_compact(R"([18446744073709551615,-9223372036854775808,1e2])"),
       "[18446744073709551615,-9223372036854775808,100.0]"},
  };
  for (const Case& c : cases) {
    // The strings are already computed here, so the name is what tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// Every string is written as the compact form writes it: control characters,
// quotation marks and backslashes escaped, everything else raw UTF-8.
TEST(Write, AppendedStringsMatchTheCompactForm) {
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
  // The explicit length of 11 keeps the NUL inside the text, where a plain literal would end, and
  // takes in the literal's closing NUL as well.
  const std::vector<std::string> texts = {
      "",
      "plain line 0000001 xxxxxxxx",
      every_control,
      std::string("nul\0inside", 11),
      "\"quoted\" and \\back\\slashed\\",
      "\\\"\\\"",
      "\\u0041 is not unescaped",
      "tab\tcr\rlf\nff\fbs\b\x1b[31mred\x1b[0m",
      "DEL \x7f and / stay",
      "Привет, мир — «кавычки»",
      "\xF0\x9F\x8E\xAE four bytes, \xEF\xBF\xBD replacement",
      "\xE2\x80\xA8 line and paragraph \xE2\x80\xA9 separators",
      "\xC2\x80\xC2\x9F C1 controls stay raw",
      "ends in a backslash \\",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // Starting from a non-empty string shows that append_string adds to its target and doesn't
    // replace it.
    std::string out = "prefix";
    append_string(out, text);
    EXPECT_EQ(out, "prefix" + to_compact_text(Ordered(text)));
  }
}

}  // namespace
