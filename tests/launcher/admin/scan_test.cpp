#include "launcher/admin/scan.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

// Whether "Mods" beside "mods" is a folder of its own: Windows names one
// folder by both spellings, so that row is Linux's alone.
#ifdef _WIN32
constexpr bool kLetterCaseCounts = false;
#else
constexpr bool kLetterCaseCounts = true;
#endif

// The top-level entries that only links make, whose rows need them.
bool made_by_a_link(const std::string& name) {
  return name == "linked" || name == "servers.dat" || name == "dangling" || name == "loop";
}

// `rows` without those this system cannot make: made_by_a_link's where no
// link can be made, "Mods" where letter case does not count.
template <class Row, class Name>
std::vector<Row> rows_here(std::vector<Row> rows, Name name_of) {
  const bool links = test::link_rows_run();
  std::erase_if(rows, [&](const Row& row) {
    const std::string name = name_of(row);
    return (!links && made_by_a_link(name)) || (!kLetterCaseCounts && name == "Mods");
  });
  return rows;
}

// A game folder with nested folders, links at the top and deeper down
// (where links can be made), entries that cannot be examined and names that
// are never listed.
struct GameFolder {
  test::TempDir tmp;
  fs::path game = tmp / "game";

  GameFolder() {
    tmp.write("game/mods/a.jar", std::string(100, 'a'));
    tmp.write("game/mods/old/b.jar", std::string(50, 'b'));
    tmp.write("game/config/x/one.cfg", std::string(10, '1'));
    tmp.write("game/config/y/z/two.cfg", std::string(20, '2'));
    tmp.write("game/config/three.cfg", std::string(30, '3'));
    tmp.write("game/options.txt", std::string(2048, 'o'));
    tmp.write("game/saves/world/level.dat", std::string(7, 'w'));
    if (kLetterCaseCounts) tmp.write("game/Mods/c.jar", std::string(3, 'c'));
    tmp.write("game/launcher", "1");
    tmp.write("game/part", "12");
    fs::create_directories(game / "shaderpacks");
    // Never listed.
    tmp.write("game/launcher_profiles.json", "{}");
    tmp.write("game/x.jar.part", "partial");
    tmp.write("game/.part", "partial");
    tmp.write("game/versions/1.20.1/1.20.1.json", "{}");
    tmp.write("game/assets/indexes/5.json", "{}");
    tmp.write("game/bin/x", "x");
    // Outside the folder, reached through links.
    tmp.write("elsewhere/tree/p.png", std::string(5, 'p'));
    tmp.write("elsewhere/tree/deep/q.png", std::string(6, 'q'));
    tmp.write("elsewhere/big.bin", std::string(4000, 'z'));
    if (!test::links_work()) return;
    test::make_link(tmp / "elsewhere/tree", game / "linked");  // followed
    test::make_link(tmp / "elsewhere/big.bin", game / "servers.dat");     // followed
    test::make_link(tmp / "elsewhere", game / "config/y/out");  // not followed
    test::make_link(tmp / "elsewhere/big.bin", game / "mods/big.jar");    // not counted
    // Cannot be examined: a dangling link and one that points at itself.
    test::make_link(tmp / "gone", game / "dangling");
    test::make_link(game / "loop", game / "loop");
  }
};

TEST(Scan, MeasuresAndOrdersTheTopLevelEntries) {
  GameFolder f;
  auto entries = scan_pack_folder(f.game);
  ASSERT_TRUE(entries) << entries.error().debug();
  const std::vector<ScanEntry> want = rows_here(std::vector<ScanEntry>{
      {"config", 60, 3, true, PackRule::Sync},
      {"mods", 150, 2, true, PackRule::Strict},
      {"options.txt", 2048, 1, false, PackRule::Once},
      {"servers.dat", 4000, 1, false, PackRule::Once},
      {"shaderpacks", 0, 0, true, PackRule::Optional},
      {"Mods", 3, 1, true, PackRule::Skip},
      {"dangling", 0, 0, false, PackRule::Skip},
      {"launcher", 1, 1, false, PackRule::Skip},
      {"linked", 11, 2, true, PackRule::Skip},
      {"loop", 0, 0, false, PackRule::Skip},
      {"part", 2, 1, false, PackRule::Skip},
      {"saves", 7, 1, true, PackRule::Skip},
  }, [](const ScanEntry& e) { return e.name; });
  EXPECT_EQ(*entries, want);
}

TEST(Scan, PackRulesOverrideTheDefaults) {
  GameFolder f;
  const std::map<std::string, PackRule> rules = {
      {"saves", PackRule::Sync}, {"mods", PackRule::Skip}, {"absent", PackRule::Strict}};
  auto entries = scan_pack_folder(f.game, &rules);
  ASSERT_TRUE(entries) << entries.error().debug();
  std::vector<std::pair<std::string, PackRule>> got;
  for (const ScanEntry& e : *entries) got.emplace_back(e.name, e.rule);
  using Row = std::pair<std::string, PackRule>;
  const std::vector<Row> want = rows_here(std::vector<Row>{
      {"config", PackRule::Sync},      {"options.txt", PackRule::Once},  {"saves", PackRule::Sync},
      {"servers.dat", PackRule::Once}, {"shaderpacks", PackRule::Optional},
      {"Mods", PackRule::Skip},        {"dangling", PackRule::Skip},     {"launcher", PackRule::Skip},
      {"linked", PackRule::Skip},      {"loop", PackRule::Skip},         {"mods", PackRule::Skip},
      {"part", PackRule::Skip},
  }, [](const Row& row) { return row.first; });
  EXPECT_EQ(got, want);
}

TEST(Scan, EmptyOrOnlyExcludedFolderGivesNoEntries) {
  test::TempDir tmp;
  auto empty = admin_scan_result(tmp.path());
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::to_compact_text(*empty), "[]");
  tmp.write("launcher_log.txt", "x");
  tmp.write("libraries/a.jar", "x");
  tmp.write("y.part", "x");
  auto excluded = scan_pack_folder(tmp.path());
  ASSERT_TRUE(excluded);
  EXPECT_TRUE(excluded->empty());
}

TEST(Scan, FolderThatCannotBeOpened) {
  test::TempDir tmp;
  tmp.write("file.txt", "x");
  for (fs::path folder : {tmp / "missing", tmp / "file.txt"}) {
    auto r = admin_scan_result(folder);
    ASSERT_FALSE(r) << folder;
    ASSERT_EQ(r.error().links().size(), 2u);
    EXPECT_EQ(r.error().message(), "не удалось открыть " + path_utf8(folder));
    EXPECT_TRUE(error_chain(r.error()).starts_with("не удалось открыть " + path_utf8(folder) + ": "));
  }
}

TEST(Scan, JsonFormAndNamesThatAreNotUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "a name on Windows is UTF-16 text: bytes that are not UTF-8 cannot make one";
#endif
  test::TempDir tmp;
  tmp.write("options.txt", std::string(2048, 'o'));
  tmp.write("bad\xff" "name", "12345");
  auto r = admin_scan_result(tmp.path());
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(json::to_compact_text(*r),
            R"([{"name":"options.txt","dir":false,"size":2048,"files":1,"rule":"once"},)"
            R"({"name":"bad)" "\uFFFD" R"(name","dir":false,"size":5,"files":1,"rule":"skip"}])");
}

TEST(Scan, MeasureTree) {
  GameFolder f;
  EXPECT_EQ(measure_tree(f.game / "options.txt"), (TreeSize{2048, 1}));
  EXPECT_EQ(measure_tree(f.game / "shaderpacks"), (TreeSize{0, 0}));
  EXPECT_EQ(measure_tree(f.game / "missing"), (TreeSize{0, 0}));
  if (test::link_rows_run()) {
    EXPECT_EQ(measure_tree(f.game / "dangling"), (TreeSize{0, 0}));
    EXPECT_EQ(measure_tree(f.game / "linked"), (TreeSize{11, 2}));
  }
  // The link below config is neither followed nor counted.
  EXPECT_EQ(measure_tree(f.game / "config"), (TreeSize{60, 3}));
}

}  // namespace
}  // namespace arvolet
