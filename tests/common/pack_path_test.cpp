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
      // Names Windows cannot hold as written: a pack built on Linux is played there.
      {"config/nul.txt", false}, {"CON", false},            {"aux.tar.gz/x", false},  {"Com1", false},
      {"lpt9.log", false},       {"com\u00b9.txt", false}, {"nul .txt", false},      {"config/notes.", false},
      {"config/notes ", false},  {"a./b", false},           {"a /b", false},          {"mods/a<b.jar", false},
      {"a>b", false},            {"a\"b", false},           {"a|b", false},           {"a?b", false},
      {"mods/*.jar", false},     {"con-1/x", true},         {"nullable.txt", true},   {"com10", true},
      {"com0.txt", true},        {"lpt", true},             {"...a", true},           {" lead", true},
  };
  for (const Case& c : cases) EXPECT_EQ(pack_path_allowed(c.path), c.allowed) << testing::PrintToString(std::string(c.path));
}

// What may be removed below a folder of ours is looser: a name Windows
// cannot hold may be there all the same (made on Linux, or by another tool).
TEST(PackPath, PlainPathsTakeNamesWindowsCannotHold) {
  for (const char* path : {"config/nul.txt", "notes.", "mods/a<b.jar", "mods/a.jar"}) EXPECT_TRUE(plain_pack_path(path)) << path;
  for (const char* path : {"./a", "../a", "/a", "C:a", ""}) EXPECT_FALSE(plain_pack_path(path)) << path;
}

TEST(PackPath, WindowsFoldComparesNamesAsWindowsDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"mods/A.jar", "mods/a.jar", true},
      {"Config\\Create/client.TOML", "config/create/client.toml", true},
      {"Ёлка/Мод.jar", "ёлка/мод.jar", true},
      {"\u01c6", "\u01c4", true},  // ǆ and Ǆ: one letter to one
      {"notes.", "notes", true},    // the plain form drops them
      {"notes .", "NOTES", true},
      {"stra\u00dfe", "STRASSE", false},  // ß has no one-letter upper case
      {"\U00010428", "\U00010400", false},  // beyond the table's plane
      {"a.jar", "a.jar.", true},
      {"mods/a.jar", "mods/b.jar", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_name_fold(c.a) == windows_name_fold(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(PackPath, TwoSpellingsOfOneWindowsFileAreRefused) {
  struct Case {
    std::vector<std::string_view> paths;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"mods/A.jar", "config/x.toml", "mods/a.jar"},
       "пути «mods/A.jar» и «mods/a.jar» на Windows называют один и тот же файл (регистр букв там не различается)"},
      {{"config/Ёлка.toml", "config\\ёлка.toml"},
       "пути «config/Ёлка.toml» и «config/ёлка.toml» на Windows называют один и тот же файл (регистр букв там не "
       "различается)"},
      // The same file named twice (two groups may share it) is no clash.
      {{"mods/a.jar", "mods\\a.jar", "mods//./a.jar"}, ""},
      // Folders that differ in case hold different files.
      {{"config/Create/a.toml", "config/create/b.toml"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto checked = refuse_name_clashes(c.paths);
    EXPECT_EQ(checked ? std::string() : error_chain(checked.error()), c.error) << testing::PrintToString(c.paths);
  }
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
