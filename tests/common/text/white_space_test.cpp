#include "common/text/white_space.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(WhiteSpace, TrimTakesUnicodeWhiteSpaceFromBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00a0\u3000https://x/\u2028\u0085", "https://x/"},
      {"\u200a a b \u205f", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"\xE3\x80x", "\xE3\x80x"},          // a cut sequence stays
      {"путь ", "путь"},
      {"\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0"},  // overlong forms of U+0020 are not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(WhiteSpace, SplitCutsAtRunsOfUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    std::vector<std::string_view> out;
  };
  const Case cases[] = {
      {"", {}},
      {" \t \u3000", {}},
      {"  -Xss2M\t\t-XX:+UseG1GC   ", {"-Xss2M", "-XX:+UseG1GC"}},
      {"-Da=\"x y\"", {"-Da=\"x", "y\""}},  // quotes are not special
      {"a\u00a0b\u2028c\u0085d", {"a", "b", "c", "d"}},
      {"a\u200bb", {"a\u200bb"}},           // zero-width space joins
      {"\xC0\xA0x \xE3\x80", {"\xC0\xA0x", "\xE3\x80"}},  // invalid bytes are not white space
  };
  for (const auto& c : cases) EXPECT_EQ(split_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace arvolet
