/*
 * Feeds documents to parse and compares what comes back with results written out by hand. The
 * first test is a table that pairs each document with its full error text, the second walks the
 * tree of one small document down to its positions, and the third reads a generated document of
 * more than 5 MiB. Lines and columns count from 1 and columns count bytes, so an expected position
 * can be worked out from the literal itself. The tests look at the result before they use the
 * tree, because the later checks dereference it.
 */
#include "common/json/dom.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arvolet::json {
namespace {

// Builds a balanced run, so depth is the only thing that can be refused: nested('[', ']', 2) gives
// [[]]. It suits arrays only, since an object needs a key before its value.
std::string nested(char open, char close, std::size_t depth) {
  return std::string(depth, open) + std::string(depth, close);
}

// Depth 2 gives {"a":{"a":1}}. Each level adds five bytes, so brace number n stands at column 5 *
// (n - 1) + 1; the 129th, the first one too deep, is at 5 * 128 + 1 = 641.
std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += R"({"a":)";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

struct Case {
  const char* name;
  std::string doc;
  std::string error;  // empty: the document is accepted
};

TEST(Dom, Behaviour) {
  const std::vector<Case> cases = {
      {"plain document", R"({"a":[1,true,null,"x",{}]})", ""},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value, found a byte-order mark at line 1 column 1"},
      {"trailing letter", "{} x", "trailing characters at line 1 column 4"},
      {"trailing whitespace only", "{} \n\t\r ", ""},
      {"surrounding whitespace", " \r\n\t[]", ""},
      {"letter right after a number", "12x", "trailing characters at line 1 column 3"},
      {"second value", "-0 7", "trailing characters at line 1 column 4"},
      {"trailing on a later line", "[]\n\n  ,", "trailing characters at line 3 column 3"},
      {"trailing NUL byte", std::string("{}\0", 3), "trailing characters at line 1 column 3"},
      {"NUL byte then text", std::string("[1] \0x", 6), "trailing characters at line 1 column 5"},
      {"NUL byte inside", std::string("[1,\0]", 5),
       "unexpected byte 0x00; expected a value at line 1 column 4"},
      {"NUL byte after a number", std::string("7\0", 2), "trailing characters at line 1 column 2"},
      {"form feed is not whitespace", "{}\f", "trailing characters at line 1 column 3"},
      {"leading zero", "01", "trailing characters at line 1 column 2"},
      {"arrays 128 deep", nested('[', ']', 128), ""},
      {"arrays 129 deep", nested('[', ']', 129), "nesting deeper than 128 levels at line 1 column 129"},
      {"objects 128 deep", nested_objects(128), ""},
      {"objects 129 deep", nested_objects(129), "nesting deeper than 128 levels at line 1 column 641"},
      {"1 MiB of opening brackets", std::string(1 << 20, '['),
       "nesting deeper than 128 levels at line 1 column 129"},
      {"fault on line 3", "{\n  \"a\": 1,\n  \"b\": tru\n}",
       "invalid literal at line 3 column 11"},
      {"end of input", "[1,", "unexpected end of input; expected a value at line 1 column 4"},
      {"empty document", "", "unexpected end of input; expected a value at line 1 column 1"},
      {"invalid UTF-8", "[\"ab\xff\"]",
       "invalid string: invalid UTF-8 at line 1 column 5"},
      {"truncated UTF-8", "\"\xd0\"",
       "invalid string: invalid UTF-8 at line 1 column 3"},
      {"lone high surrogate", R"(["\ud800"])",
       "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1 column 9"},
      {"lone low surrogate", R"("\udc00")",
       "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF at line 1 column 7"},
      {"surrogate pair", R"("\ud83d\ude00")", ""},
      {"raw line feed in a string", "[\"a\nb\"]",
       "invalid string: control character U+000A must be escaped at line 1 column 4"},
      {"comment", "// x\n{}", "unexpected '/'; expected a value at line 1 column 1"},
      {"number overflow", "[1e400]", "number overflow parsing '1e400' at line 1 column 6"},
      {"two values in an array", "[1\n 2]", "unexpected '2'; expected ',' or ']' at line 2 column 2"},
      {"trailing comma in an object", "{\"a\":1,}", "unexpected '}'; expected a string key at line 1 column 8"},
      {"missing colon", "{\"a\" 1}", "unexpected '1'; expected ':' at line 1 column 6"},
      {"unknown escape", R"(["\q"])", "invalid string: unknown escape after backslash at line 1 column 4"},
      {"short unicode escape", R"("\u12")", "invalid string: '\\u' must be followed by 4 hex digits at line 1 column 6"},
      {"unit separator unescaped", "\"\x1F\"", "invalid string: control character U+001F must be escaped at line 1 column 2"},
      {"unclosed string", "\"abc", "invalid string: missing closing quote at line 1 column 5"},
      {"digit missing after the point", "[1.]", "invalid number; expected a digit after '.' at line 1 column 4"},
      {"too small for a double reads as zero", "[1e-400, -1e-400]", ""},
      {"huge broken string", "\"" + std::string(100000, 'a') + "\xff\"",
       "invalid string: invalid UTF-8 at line 1 column 100002"},
  };
  for (const Case& c : cases) {
    // The cases share the same few assertion lines, so without this name a failure would not tell
    // which document caused it.
    SCOPED_TRACE(c.name);
    auto r = parse(c.doc);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(r) << r.error().message();
    } else if (r) {
      ADD_FAILURE() << "accepted";
    } else {
      // Compares the whole text, which pins the wording and the position together; a reworded
      // message in the reader needs its cases changed too.
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// The document spreads over three lines so that the line count and the column reset after each
// line feed are both exercised. Changing its spacing shifts the expected columns below.
TEST(Dom, TreeKeepsOrderRepeatsSignsAndPositions) {
  auto r = parse(
      "{\"k\": 1,\n"
      " \"k\": -0, \"f\": 1.50,\n"
      "  \"big\": 18446744073709551616, \"s\": \"\\u00e9\\\"\", \"a\": [true, null, -5]}");
  // Has to stop the test, since the next line dereferences the result.
  ASSERT_TRUE(r) << r.error().message();
  const Value& root = *r;
  ASSERT_EQ(root.kind(), Kind::Object);
  EXPECT_EQ(root.pos().line, 1u);
  EXPECT_EQ(root.pos().column, 1u);
  EXPECT_EQ(root.end().line, 3u);
  // end() is the position of the closing brace itself, not one past it.
  EXPECT_EQ(root.end().column, 70u);

  struct Want {
    const char* key;
    Kind kind;
    std::uint32_t key_line, key_column, line, column;
  };
  // The key column is that of the opening quote. The number kinds follow the spelling: 1 is
  // Unsigned, -0 is Signed although its value is zero, and 18446744073709551616, one above the
  // largest 64-bit unsigned value, becomes a Float.
  const std::vector<Want> want = {
      {"k", Kind::Unsigned, 1, 2, 1, 7},   {"k", Kind::Signed, 2, 2, 2, 7},
      {"f", Kind::Float, 2, 11, 2, 16},    {"big", Kind::Float, 3, 3, 3, 10},
      {"s", Kind::String, 3, 32, 3, 37},   {"a", Kind::Array, 3, 49, 3, 54},
  };
  const auto& members = root.members();
  // Both "k" members count, so repeats are neither merged nor dropped. The check is fatal because
  // the loop and the lines after it index members up to 5.
  ASSERT_EQ(members.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(members[i].key, want[i].key);
    EXPECT_EQ(members[i].value.kind(), want[i].kind);
    EXPECT_EQ(members[i].key_pos.line, want[i].key_line);
    EXPECT_EQ(members[i].key_pos.column, want[i].key_column);
    EXPECT_EQ(members[i].value.pos().line, want[i].line);
    EXPECT_EQ(members[i].value.pos().column, want[i].column);
  }
  // With a repeated key, find returns the first member: 1 here, not the later -0.
  EXPECT_EQ(root.find("k")->as_unsigned(), 1u);
  EXPECT_EQ(members[1].value.as_signed(), 0);
  // The lexeme keeps the source spelling, with its final zero, while as_float gives the plain
  // value.
  EXPECT_EQ(members[2].value.lexeme(), "1.50");
  EXPECT_EQ(members[2].value.as_float(), 1.5);
  EXPECT_EQ(members[3].value.lexeme(), "18446744073709551616");
  EXPECT_EQ(members[4].value.as_string(), "\xC3\xA9\"");
  EXPECT_EQ(root.find("missing"), nullptr);

  const Value& a = members[5].value;
  EXPECT_EQ(a.end().column, 69u);
  ASSERT_EQ(a.items().size(), 3u);
  EXPECT_TRUE(a.items()[0].as_bool());
  EXPECT_EQ(a.items()[0].pos().column, 55u);
  EXPECT_TRUE(a.items()[1].is_null());
  EXPECT_EQ(a.items()[1].pos().column, 61u);
  EXPECT_EQ(a.items()[2].as_signed(), -5);
  EXPECT_EQ(a.items()[2].pos().column, 67u);
}

// A document the size of an asset index: quadratic work or per-byte
// allocation would show as a timeout here.
TEST(Dom, LargeDocument) {
  std::string doc = "{\"objects\":{";
  constexpr int kCount = 60000;
  for (int i = 0; i < kCount; ++i) {
    if (i) doc += ',';
    doc += "\n  \"sounds/ambient/x" + std::to_string(i) +
           ".ogg\": {\"hash\": \"0123456789abcdef0123456789abcdef01234567\", \"size\": " +
           std::to_string(i * 7) + "}";
  }
  doc += "}}";
  // Guards the point of the test: an entry takes about 100 bytes, and a smaller count or shorter
  // entries could leave the document too small to show slow reading.
  ASSERT_GT(doc.size(), 5u << 20);
  auto r = parse(doc);
  ASSERT_TRUE(r) << r.error().message();
  const auto& objects = r->find("objects")->members();
  ASSERT_EQ(objects.size(), static_cast<std::size_t>(kCount));
  const Member& last = objects.back();
  EXPECT_EQ(last.key_pos.line, static_cast<std::uint32_t>(kCount + 1));
  EXPECT_EQ(last.key_pos.column, 3u);
  // The last size is 59999 * 7 = 419993, which shows that the final entry was read with its own
  // value.
  EXPECT_EQ(last.value.find("size")->as_unsigned(), static_cast<std::uint64_t>((kCount - 1) * 7));
}

}  // namespace
}  // namespace arvolet::json
