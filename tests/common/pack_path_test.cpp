#include "common/pack_path.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(PackPath, PlainRelativePathsOnly) {
  struct Case {
    const char* path;
    bool plain;
  } cases[] = {
      {"bin/java", true},
      {"legal/java.base/LICENSE", true},
      {"lib\\server\\libjvm.so", true},
      {"./bin/java", true},
      {"a..b/c", true},
      {"", false},
      {".", false},
      {"./", false},
      {"../x", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"/etc/passwd", false},
      {"\\Windows", false},
      {"C:/x", false},
      {"c:x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_relative_path(c.path), c.plain) << c.path;
}

TEST(PackPath, ComponentsDropEmptyAndDotParts) {
  EXPECT_EQ(path_components("./a//b\\c/."), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(path_components("").empty());
}

}  // namespace
}  // namespace arvolet
