#include "launcher/install/file_check.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "platform/platform.h"
#include "support/deep_tree.h"
#include "support/environment.h"
#include "support/links.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

TEST(FileCheck, AcceptsWhatItsModeAsks) {
  TempDir dir;
  dir.write("file.bin", "content");
  fs::create_directories(dir / "folder");
  const bool links = test::link_rows_run();
  if (links) test::make_link(dir / "file.bin", dir / "link.bin");
  const std::string sha = sha1_hex("content");
  struct Case {
    const char* name;
    const char* dest;
    CheckMode mode;
    std::uint64_t size;
    std::optional<std::string> sha1;
    bool present;
  } cases[] = {
      {"exists: regular file", "file.bin", CheckMode::Exists, 99, sha1_hex("other"), true},
      {"exists: through a link", "link.bin", CheckMode::Exists, 0, std::nullopt, true},
      {"exists: a folder is not a file", "folder", CheckMode::Exists, 0, std::nullopt, false},
      {"exists: nothing there", "none.bin", CheckMode::Exists, 0, std::nullopt, false},
      {"size: equal", "file.bin", CheckMode::Size, 7, sha1_hex("other"), true},
      {"size: differs", "file.bin", CheckMode::Size, 8, std::nullopt, false},
      {"size 0: any entry, a folder too", "folder", CheckMode::Size, 0, std::nullopt, true},
      {"size: nothing there", "none.bin", CheckMode::Size, 0, std::nullopt, false},
      {"hash: equal", "file.bin", CheckMode::Hash, 7, sha, true},
      {"hash: case differs only", "file.bin", CheckMode::Hash, 7, upper(sha), true},
      {"hash: other digest", "file.bin", CheckMode::Hash, 7, sha1_hex("other"), false},
      {"hash: no digest, size alone", "file.bin", CheckMode::Hash, 7, std::nullopt, true},
      {"hash: size wrong, not hashed", "file.bin", CheckMode::Hash, 3, sha, false},
      {"hash: a folder cannot be read", "folder", CheckMode::Hash, 0, sha, false},
  };
  for (const Case& c : cases) {
    if (!links && std::string_view(c.dest) == "link.bin") continue;
    InstallFile file{DownloadItem{"http://x/", dir / c.dest, c.sha1, c.size}, c.mode};
    CheckedFile checked = check_install_file(file);
    EXPECT_EQ(checked.present, c.present) << c.name;
    EXPECT_EQ(checked.file.item.dest, dir / c.dest) << c.name;
  }
}

TEST(FileCheck, UnreadableFileIsNotPresent) {
  // As root, Unprivileged.CasesThatSkipAsRoot runs this case as nobody.
  if (test::running_as_root()) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const fs::path file = dir.write("locked.bin", "content");
#ifdef _WIN32
  // Held open with no sharing, the file cannot be read by anyone else.
  int held = -1;
  ASSERT_EQ(_wsopen_s(&held, file.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW, 0), 0);
#else
  fs::permissions(file, fs::perms::none);
#endif
  CheckedFile checked =
      check_install_file({DownloadItem{"", file, sha1_hex("content"), 7}, CheckMode::Hash});
  EXPECT_FALSE(checked.present);
#ifdef _WIN32
  _close(held);
#else
  fs::permissions(file, fs::perms::owner_all);
#endif
}

TEST(FileCheck, LibraryRecord) {
  const fs::path data = "/data";
  LoadedPack remote{"http://pack.test/p/", {}, "http://pack.test/p/", false};
  auto lib = library_install_file(remote, data, CheckMode::Size,
                                  PathedFile{"org/x/x.jar", "ABCDEF0123456789abcdef0123456789abcdef01", 5, "libs/x.jar"});
  ASSERT_TRUE(lib) << error_chain(lib.error());
  EXPECT_EQ(lib->item.url, "http://pack.test/p/libs/x.jar");
  EXPECT_EQ(lib->item.dest, data / "libraries/org/x/x.jar");
  EXPECT_EQ(lib->item.sha1, "ABCDEF0123456789abcdef0123456789abcdef01");
  EXPECT_EQ(lib->item.size, 5u);
  EXPECT_EQ(lib->mode, CheckMode::Size);

  // An empty digest could never match: the library is taken by its size.
  auto unhashed = library_install_file(remote, data, CheckMode::Hash, PathedFile{"x.jar", "", 5, "x.jar"});
  ASSERT_TRUE(unhashed);
  EXPECT_FALSE(unhashed->item.sha1.has_value());
  EXPECT_EQ(unhashed->mode, CheckMode::Hash);

  auto climbing = library_install_file(remote, data, CheckMode::Size, PathedFile{"../x.jar", "", 5, "x.jar"});
  ASSERT_FALSE(climbing);
  EXPECT_EQ(error_chain(climbing.error()), "недопустимый путь в сборке: ../x.jar");

  auto local = library_install_file(remote, data, CheckMode::Size, PathedFile{"x.jar", "", 5, "file:///etc/passwd"});
  ASSERT_FALSE(local);
  EXPECT_EQ(error_chain(local.error()), "сборка с сервера ссылается на локальный файл: file:///etc/passwd");

  LoadedPack on_disk{"/packs/p/", {}, "/packs/p/index.json", true};
  auto from_disk = library_install_file(on_disk, data, CheckMode::Size, PathedFile{"x.jar", "", 5, "libs/x.jar"});
  ASSERT_TRUE(from_disk);
  EXPECT_EQ(from_disk->item.url, "/packs/p/libs/x.jar");
}

TEST(FileCheck, OptionalWanted) {
  const std::set<std::string> selected{"shaders"};
  EXPECT_TRUE(optional_wanted(GameFile{"a", "", 0, "", false, std::nullopt}, selected));
  EXPECT_TRUE(optional_wanted(GameFile{"a", "", 0, "", false, "shaders"}, selected));
  EXPECT_FALSE(optional_wanted(GameFile{"a", "", 0, "", false, "Shaders"}, selected));
  EXPECT_FALSE(optional_wanted(GameFile{"a", "", 0, "", false, "maps"}, selected));
}

GameFile pack_file(std::string path, std::optional<std::string> group = std::nullopt) {
  return GameFile{std::move(path), "", 0, "", false, std::move(group)};
}

TEST(StaleFiles, StrictFoldersKeepOnlyWantedFiles) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  TempDir game;
  game.write("mods/keep.jar", "k");
  game.write("mods/old.jar", "o");
  game.write("mods/deep/er/old.jar", "o");
  game.write("mods/Keep2.jar", "case differs");
  game.write("mods/shader.jar", "s");
  game.write("mods/slashed.jar", "s");
  game.write("mods/empty/sub/.placeholder-removed", "x");
  fs::remove(game / "mods/empty/sub/.placeholder-removed");
  game.write("config/outside.cfg", "never touched");
  test::make_link(game / "config", game / "mods/linked");

  ProfileManifest m;
  m.files = {pack_file("mods/keep.jar"), pack_file("mods/keep2.jar"), pack_file("mods/shader.jar", "shaders"),
             pack_file("mods\\slashed.jar")};
  m.strict = {"mods", "missing", "config/outside.cfg"};
  auto removed = remove_stale_files(game.path(), m, {});
  ASSERT_TRUE(removed) << error_chain(removed.error());

  EXPECT_TRUE(fs::exists(game / "mods/keep.jar"));
  EXPECT_TRUE(fs::exists(game / "mods/slashed.jar"));
  EXPECT_FALSE(fs::exists(game / "mods/old.jar"));
  EXPECT_FALSE(fs::exists(game / "mods/deep"));
  // Another file on Linux; on Windows the same one, which the check found present.
  EXPECT_EQ(fs::exists(game / "mods/Keep2.jar"), platform::name_key("Keep2") == platform::name_key("keep2"));
  EXPECT_FALSE(fs::exists(game / "mods/shader.jar"));  // its group is off
  EXPECT_FALSE(fs::exists(game / "mods/empty"));
  EXPECT_TRUE(test::is_link(game / "mods/linked"));  // links are passed over
  EXPECT_TRUE(fs::exists(game / "config/outside.cfg"));

  // The strict folder itself stays when it is left empty.
  ProfileManifest nothing_wanted;
  nothing_wanted.strict = {"mods"};
  ASSERT_TRUE(remove_stale_files(game.path(), nothing_wanted, {}));
  EXPECT_TRUE(fs::is_directory(game / "mods"));
  EXPECT_TRUE(fs::exists(game / "config/outside.cfg"));
}

TEST(StaleFiles, SpellingsOfOneWantedPathAreKept) {
  TempDir game;
  game.write("mods/a.jar", "a");
  ProfileManifest m;
  // The walk meets "mods/a.jar"; the pack wrote it another way.
  m.files = {pack_file("mods//./a.jar")};
  m.strict = {"mods"};
  ASSERT_TRUE(remove_stale_files(game.path(), m, {}));
  EXPECT_TRUE(fs::exists(game / "mods/a.jar"));
}

// A folder a mod made as "create" while the pack names "Create", or a pack
// that renamed one by case: on Windows that is the pack's file, which the
// check has just found present, and it must stay for the game.
TEST(StaleFiles, LetterCaseCountsAsTheSystemCountsIt) {
  TempDir game;
  game.write("config/create/client.toml", "c");
  game.write("Shaderpacks/Pack.zip", "p");
  ProfileManifest m;
  m.files = {pack_file("config/Create/client.toml"), pack_file("shaderpacks/pack.zip", "off"),
             pack_file("shaderpacks/PACK.ZIP")};
  m.strict = {"CONFIG"};
  ASSERT_TRUE(remove_stale_files(game.path(), m, {}));
#ifdef _WIN32
  EXPECT_TRUE(fs::exists(game / "config/create/client.toml"));
#else
  EXPECT_TRUE(fs::exists(game / "config/create/client.toml"));  // "CONFIG" is not there
  m.strict = {"config"};
  ASSERT_TRUE(remove_stale_files(game.path(), m, {}));
  EXPECT_FALSE(fs::exists(game / "config/create/client.toml"));  // not the pack's "Create"
#endif
  // A file of a group that is off, which a wanted one names in other letters:
  // one file on Windows, none of the two on Linux.
  EXPECT_TRUE(fs::exists(game / "Shaderpacks/Pack.zip"));
}

TEST(StaleFiles, FilesOfGroupsThatAreOff) {
  TempDir game;
  game.write("shaderpacks/pack.zip", "p");
  game.write("resourcepacks/shared.zip", "s");
  game.write("resourcepacks/slash.zip", "s");
  fs::create_directories(game / "resourcepacks/folder.zip");
  ProfileManifest m;
  m.files = {pack_file("shaderpacks/pack.zip", "shaders"),
             pack_file("resourcepacks/shared.zip", "off"),
             pack_file("resourcepacks/shared.zip", "on"),
             pack_file("resourcepacks\\slash.zip", "off"),
             pack_file("resourcepacks/slash.zip"),
             pack_file("resourcepacks/folder.zip", "off"),
             pack_file("resourcepacks/none.zip", "off")};
  ASSERT_TRUE(remove_stale_files(game.path(), m, {"on"}));
  EXPECT_FALSE(fs::exists(game / "shaderpacks/pack.zip"));
  EXPECT_TRUE(fs::exists(game / "resourcepacks/shared.zip"));
  EXPECT_TRUE(fs::exists(game / "resourcepacks/slash.zip"));
  EXPECT_TRUE(fs::is_directory(game / "resourcepacks/folder.zip"));
}

TEST(StaleFiles, PathsThatClimbOutAreRefused) {
  TempDir root;
  root.write("outside.txt", "x");
  const fs::path game = root / "game";
  fs::create_directories(game);
  auto with_file = [](GameFile f) {
    ProfileManifest m;
    m.files = {std::move(f)};
    return m;
  };
  auto with_strict = [](std::string path) {
    ProfileManifest m;
    m.strict = {std::move(path)};
    return m;
  };
  struct Case {
    ProfileManifest manifest;
    const char* error;
  } cases[] = {
      {with_file(pack_file("../outside.txt", "off")), "недопустимый путь в сборке: ../outside.txt"},
      {with_strict(".."), "недопустимый путь в сборке: .."},
      {with_strict("C:\\mods"), "недопустимый путь в сборке: C:\\mods"},
      {with_strict("/"), "недопустимый путь в сборке: /"},
  };
  for (const Case& c : cases) {
    auto r = remove_stale_files(game, c.manifest, {});
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(error_chain(r.error()), c.error);
  }
  EXPECT_TRUE(fs::exists(root / "outside.txt"));
}

// A game folder whose folders are a player's links to folders kept
// elsewhere: "mods" a strict one, "config/sub" a strict one below a real
// folder, "linked" a plain one, "behind" a link with a strict folder below.
struct LinkedGame {
  TempDir dir;
  fs::path game = dir / "game";
  ProfileManifest manifest;
  LinkedGame() {
    dir.write("MyMods/own.jar", "own");
    dir.write("MyMods/a.jar", "other bytes");
    dir.write("MySub/x.cfg", "x");
    dir.write("MyShaders/s.zip", "shader");
    dir.write("MyBehind/inner/old.jar", "old");
    dir.write("game/config/keep.cfg", "k");
    test::make_link(dir / "MyMods", game / "mods");
    test::make_link(dir / "MySub", game / "config/sub");
    test::make_link(dir / "MyShaders", game / "linked");
    test::make_link(dir / "MyBehind", game / "behind");
    manifest.files = {pack_file("mods/a.jar"), pack_file("linked/s.zip", "off"), pack_file("mods/own.jar", "off"),
                      pack_file("behind/inner/old.jar", "off")};
    manifest.strict = {"mods", "config/sub", "behind/inner"};
  }
  // Everything the links name, as it was made.
  void expect_untouched() const {
    EXPECT_EQ(test::read_file(dir / "MyMods/own.jar"), "own");
    EXPECT_EQ(test::read_file(dir / "MyMods/a.jar"), "other bytes");
    EXPECT_EQ(test::read_file(dir / "MySub/x.cfg"), "x");
    EXPECT_EQ(test::read_file(dir / "MyShaders/s.zip"), "shader");
    EXPECT_EQ(test::read_file(dir / "MyBehind/inner/old.jar"), "old");
  }
};

TEST(StaleFiles, NothingIsDeletedThroughALink) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  LinkedGame g;
  ASSERT_TRUE(remove_stale_files(g.game, g.manifest, {}));
  g.expect_untouched();
  EXPECT_TRUE(test::is_link(g.game / "mods"));
  EXPECT_TRUE(fs::exists(g.game / "config/keep.cfg"));
}

TEST(StaleFiles, StrictLinksBecomeRealFoldersAndTheirTargetsStay) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  LinkedGame g;
  ASSERT_TRUE(replace_strict_links(g.game, g.manifest));
  g.expect_untouched();
  for (const char* strict : {"mods", "config/sub"}) {
    EXPECT_FALSE(test::is_link(g.game / strict)) << strict;
    EXPECT_TRUE(fs::is_directory(g.game / strict)) << strict;
    EXPECT_TRUE(fs::is_empty(g.game / strict)) << strict;
  }
  EXPECT_TRUE(test::is_link(g.game / "behind")) << "a link on the way is not the pack's to replace";
  EXPECT_TRUE(test::is_link(g.game / "linked"));
  EXPECT_TRUE(fs::exists(g.game / "config/keep.cfg"));

  ProfileManifest climbing;
  climbing.strict = {"../MyMods"};
  auto r = replace_strict_links(g.game, climbing);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "недопустимый путь в сборке: ../MyMods");
}

// A strict folder 2,000 levels deep is cleaned with descriptors to spare
// for a few dozen folders: the stale file goes, and every folder it left
// empty, the strict folder itself kept.
TEST(StaleFiles, ADeepStrictFolderIsCleanedWithAFewDescriptors) {
  TempDir game;
  game.write("mods/keep.jar", "k");
  test::make_deep_tree(game / "mods", "old.jar");
  ProfileManifest m;
  m.files = {pack_file("mods/keep.jar")};
  m.strict = {"mods"};
  {
    test::DescriptorLimit limit(40);
    auto removed = remove_stale_files(game.path(), m, {});
    ASSERT_TRUE(removed) << error_chain(removed.error());
  }
  auto left = platform::list_folder(game / "mods");
  ASSERT_TRUE(left) << error_chain(left.error());
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().path.filename(), "keep.jar");
}

// On a disk too full for one more folder, a strict folder that is a link
// stays the link: the install fails before the player's folder is gone,
// and once there is room the link becomes a folder.
TEST(StaleFiles, AStrictLinkStaysWhereItsFolderCannotBeMade) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  TempDir outside;
  outside.write("MyMods/own.jar", "own");
  auto why = test::on_small_volume([&](const fs::path& root) {
    const fs::path game = root / "game";
    fs::create_directories(game);
    test::make_link(outside / "MyMods", game / "mods");
    const fs::path filler = test::fill_volume(root);
    ProfileManifest m;
    m.strict = {"mods"};
    auto full = replace_strict_links(game, m);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "не удалось создать папку " + path_utf8(game / "mods"));
    EXPECT_TRUE(test::is_link(game / "mods"));
    EXPECT_EQ(test::read_file(game / "mods/own.jar"), "own");

    fs::remove(filler);
    auto room = replace_strict_links(game, m);
    ASSERT_TRUE(room) << error_chain(room.error());
    EXPECT_EQ(platform::entry_kind(game / "mods").value(), platform::EntryKind::Folder);
    EXPECT_EQ(platform::list_folder(game)->size(), 1u) << "no temporary folder is left";
  });
  if (why) GTEST_SKIP() << *why;
  EXPECT_EQ(outside.read("MyMods/own.jar"), "own");
}

TEST(StaleFiles, UndeletableFileNamesItsPath) {
  // As root, Unprivileged.CasesThatSkipAsRoot runs this case as nobody.
  if (test::running_as_root()) GTEST_SKIP() << "root deletes anything";
  TempDir game;
  game.write("mods/locked/old.jar", "o");
#ifdef _WIN32
  // A file held open without leave to delete it stays.
  std::ifstream held(game / "mods/locked/old.jar");
#else
  fs::permissions(game / "mods/locked", fs::perms::owner_read | fs::perms::owner_exec);
#endif
  ProfileManifest m;
  m.strict = {"mods"};
  auto r = remove_stale_files(game.path(), m, {});
#ifndef _WIN32
  fs::permissions(game / "mods/locked", fs::perms::owner_all);
#endif
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "не удалось удалить " + path_utf8((game / "mods/locked/old.jar").make_preferred()));
  EXPECT_EQ(r.error().links().size(), 2u);
}

}  // namespace
}  // namespace arvolet
