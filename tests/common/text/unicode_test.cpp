#include "common/text/unicode.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(Unicode, LowerUsesFullMapping) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"Alpha Zeta", "alpha zeta"},
      {"Ёлка ЯБЛОКО", "ёлка яблоко"},
      {"Éclair", "éclair"},
      {"\u0130stanbul", "i\u0307stanbul"},  // one letter becomes two
      {"\u212A", "k"},                      // KELVIN SIGN
      {"ΣΟΦΙΑ", "σοφια"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(Unicode, ValidUtf8ReplacesIllFormedBytes) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain.jar", "plain.jar"},
      {"ёлка.zip", "ёлка.zip"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"end\xd1", "end\uFFFD"},  // cut short
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
  EXPECT_EQ(unicode_lower("A\xff"), "a\uFFFD");
}

}  // namespace
}  // namespace arvolet
