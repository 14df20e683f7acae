#include "common/pack_path.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(PackPath, PlainRelativePathsOnly) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view path;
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
      // The system cuts a name at NUL: "x\0/y/z" would be "x", and
      // "bin/java\0" the same file as "bin/java".
      {"x\0/y/z"sv, false},
      {"bin/java\0"sv, false},
      {"f.jar\0.part"sv, false},
      {"a\nb", false},
      {"a\tb", false},
      {"a\x1f", false},
      {"a\x7f", false},
      // On Windows, joining a component with a drive replaces the whole path.
      {"a/C:/x", false},
      {"a\\C:\\x", false},
      {"file.txt:stream", false},
      {"мир/файл", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_relative_path(c.path), c.plain) << testing::PrintToString(std::string(c.path));
}

TEST(PackPath, ComponentsDropEmptyAndDotParts) {
  EXPECT_EQ(path_components("./a//b\\c/."), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(path_components("").empty());
}

TEST(PackPath, PackPathRule) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view path;
    bool allowed;
  } cases[] = {
      {"mods/a.jar", true},     {"a/./b", true},        {"mods/./a.jar", true},   {"a//b", true},
      {"a\\b.txt", true},       {"mods\\a.jar", true},  {"", false},              {".", false},
      {"./a", false},           {"./mods/a.jar", false}, {".\\a", false},         {"/a", false},
      {"/x", false},            {"\\a", false},         {"a/../b", false},        {"mods/../x", false},
      {"../x", false},          {"..", false},          {"a/..", false},          {"C:x", false},
      {"c:\\x", false},         {"C:\\x", false},       {"a/C:/x", false},        {"\\\\srv\\share\\x", false},
      {"\\\\srv\\s\\x", false}, {"\\\\?\\C:\\x", false}, {"a\0b"sv, false},       {"a\nb", false},
      {"mods/a:b.jar", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pack_path_allowed(c.path), c.allowed) << testing::PrintToString(std::string(c.path));
}

TEST(PackPath, AcceptedPathsJoinByTheirComponents) {
  const std::filesystem::path ws = "/data/admin/p/ws";
  EXPECT_EQ(pack_path_in(ws, "mods\\a.jar").value(), ws / "mods" / "a.jar");
  EXPECT_EQ(pack_path_in(ws, "mods/./a.jar").value(), ws / "mods" / "a.jar");
  EXPECT_EQ(pack_path_in(ws, "config//x/").value(), ws / "config" / "x");
  auto refused = pack_path_in(ws, "C:\\x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_chain(refused.error()), "недопустимый путь в сборке: C:\\x");
}

}  // namespace
}  // namespace arvolet
