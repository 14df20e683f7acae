// Links, walks and removals on Linux: links are answered as links, never
// followed out of the folder asked about.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/deep_tree.h"
#include "support/environment.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace arvolet::platform {
namespace {

namespace fs = std::filesystem;

EntryKind kind(const fs::path& path) {
  auto k = entry_kind(path);
  EXPECT_TRUE(k) << error_chain(k.error());
  return k ? *k : EntryKind::Missing;
}

// A game folder whose "mods" is a player's link to a folder kept elsewhere,
// with a link to a file and a dangling one beside it.
struct LinkedFolder {
  test::TempDir dir;
  fs::path ws = dir / "ws";
  fs::path outside = dir / "MyMods";
  LinkedFolder() {
    dir.write("MyMods/old.jar", "kept");
    dir.write("ws/config/a.cfg", "a");
    dir.write("ws/fifo-place", "");
    test::make_link(outside, ws / "mods");
    test::make_link(outside / "old.jar", ws / "config" / "linked.jar");
    test::make_link("nowhere", ws / "dangling");
    fs::remove(ws / "fifo-place");
    ::mkfifo((ws / "fifo-place").c_str(), 0600);
  }
};

TEST(Tree, KindsDoNotFollowTheLastLink) {
  LinkedFolder f;
  struct Row {
    fs::path path;
    EntryKind kind;
  } rows[] = {
      {f.ws, EntryKind::Folder},
      {f.ws / "config" / "a.cfg", EntryKind::File},
      {f.ws / "mods", EntryKind::Link},
      {f.ws / "config" / "linked.jar", EntryKind::Link},
      {f.ws / "dangling", EntryKind::Link},
      {f.ws / "fifo-place", EntryKind::Other},
      {f.ws / "none", EntryKind::Missing},
      {f.ws / "none" / "below", EntryKind::Missing},
      {f.ws / "config" / "a.cfg" / "below", EntryKind::Missing},
      {f.ws / "mods" / "old.jar", EntryKind::File},  // a link on the way is followed
  };
  for (const Row& row : rows) EXPECT_EQ(kind(row.path), row.kind) << row.path;

  auto listed = list_folder(f.ws);
  ASSERT_TRUE(listed) << error_chain(listed.error());
  std::vector<std::pair<std::string, EntryKind>> seen;
  for (const FolderEntry& e : *listed) seen.emplace_back(e.path.filename().string(), e.kind);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, EntryKind>>{{"config", EntryKind::Folder},
                                                                  {"dangling", EntryKind::Link},
                                                                  {"fifo-place", EntryKind::Other},
                                                                  {"mods", EntryKind::Link}}));
  EXPECT_EQ(list_folder(f.ws / "mods")->size(), 1u) << "a link named as the folder is followed";
  EXPECT_FALSE(list_folder(f.ws / "none"));
}

TEST(Tree, RemovalTakesLinksAsLinks) {
  {
    LinkedFolder f;  // a folder holding links
    ASSERT_TRUE(remove_tree(f.ws));
    EXPECT_EQ(kind(f.ws), EntryKind::Missing);
    EXPECT_EQ(test::read_file(f.outside / "old.jar"), "kept");
  }
  {
    LinkedFolder f;  // the link itself, with a slash after it too
    ASSERT_TRUE(remove_tree(f.ws / "mods"));
    EXPECT_EQ(kind(f.ws / "mods"), EntryKind::Missing);
    EXPECT_EQ(test::read_file(f.outside / "old.jar"), "kept");
    test::make_link(f.outside, f.ws / "mods");
    ASSERT_TRUE(remove_tree((f.ws / "mods").string() + "/"));
    EXPECT_EQ(test::read_file(f.outside / "old.jar"), "kept");
  }
  {
    LinkedFolder f;  // nothing there, and a file
    EXPECT_TRUE(remove_tree(f.ws / "none"));
    EXPECT_TRUE(remove_tree(f.ws / "none" / "below"));
    ASSERT_TRUE(remove_tree(f.ws / "config" / "a.cfg"));
    EXPECT_EQ(kind(f.ws / "config" / "a.cfg"), EntryKind::Missing);
  }
}

// A folder 2,000 levels deep goes with descriptors to spare for a few dozen.
TEST(Tree, RemovalHoldsAFewFoldersOpenWhateverTheDepth) {
  test::TempDir dir;
  test::make_deep_tree(dir / "pack", "a.txt");
  {
    test::DescriptorLimit limit(40);
    auto removed = remove_tree(dir / "pack");
    ASSERT_TRUE(removed) << error_chain(removed.error());
  }
  EXPECT_EQ(kind(dir / "pack"), EntryKind::Missing);
}

// A folder made beside a link takes the link's place; what the link named
// stays, and a real folder found there instead is kept.
TEST(Tree, AFolderTakesALinksPlace) {
  LinkedFolder f;
  auto ws = open_folder(f.ws);
  ASSERT_TRUE(ws) << error_chain(ws.error());
  ASSERT_TRUE(ws->make_folder("new"));
  EXPECT_FALSE(ws->make_folder("new")) << "something is there already";
  auto replaced = ws->replace_link_by_folder("new", "mods");
  ASSERT_TRUE(replaced) << error_chain(replaced.error());
  EXPECT_EQ(kind(f.ws / "mods"), EntryKind::Folder);
  EXPECT_TRUE(list_folder(f.ws / "mods")->empty());
  EXPECT_EQ(kind(f.ws / "new"), EntryKind::Missing);
  EXPECT_EQ(test::read_file(f.outside / "old.jar"), "kept");

  // The player's own folder there by then stays as it is.
  f.dir.write("ws/config/own.cfg", "own");
  ASSERT_TRUE(ws->make_folder("new"));
  ASSERT_TRUE(ws->replace_link_by_folder("new", "config"));
  EXPECT_EQ(test::read_file(f.ws / "config/own.cfg"), "own");
  EXPECT_EQ(kind(f.ws / "new"), EntryKind::Missing);
}

TEST(Tree, RemovalStopsAtWhatItCannotRemove) {
  if (test::running_as_root()) GTEST_SKIP() << "root removes anything";
  test::TempDir dir;
  dir.write("pack/locked/inner.txt", "x");
  dir.write("pack/z.txt", "z");
  fs::permissions(dir / "pack/locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto removed = remove_tree(dir / "pack");
  fs::permissions(dir / "pack/locked", fs::perms::owner_all);
  ASSERT_FALSE(removed);
  EXPECT_EQ(error_chain(removed.error()), "Permission denied (os error 13)");
  EXPECT_EQ(kind(dir / "pack/locked/inner.txt"), EntryKind::File);
}

TEST(Tree, AnOpenFolderAnswersForItsOwnEntriesOnly) {
  LinkedFolder f;
  f.dir.write("ws/config/deep/b.cfg", "b");
  auto ws = open_folder(f.ws);
  ASSERT_TRUE(ws) << error_chain(ws.error());
  EXPECT_EQ(ws->kind("mods").value(), EntryKind::Link);
  EXPECT_EQ(ws->kind("none").value(), EntryKind::Missing);
  for (const char* not_entered : {"mods", "dangling", "fifo-place", "none"})
    EXPECT_FALSE(ws->enter(not_entered).value()) << not_entered;
  auto config = ws->enter("config");
  ASSERT_TRUE(config && *config);
  EXPECT_EQ((*config)->path(), f.ws / "config");
  EXPECT_EQ((*config)->file_size("a.cfg").value(), 1u);
  EXPECT_EQ((*config)->list()->size(), 3u);
  EXPECT_EQ((*config)->list()->size(), 3u) << "a second listing starts at the beginning again";

  EXPECT_FALSE(ws->remove_file("config").value()) << "a folder is not a file";
  EXPECT_FALSE(ws->remove_empty_folder("config").value()) << "not empty";
  EXPECT_FALSE(ws->remove_empty_folder("mods").value()) << "a link is not a folder";
  EXPECT_TRUE(ws->remove_file("mods").value());
  EXPECT_EQ(kind(f.ws / "mods"), EntryKind::Missing);
  EXPECT_EQ(test::read_file(f.outside / "old.jar"), "kept");
  EXPECT_FALSE(ws->remove_file("mods").value()) << "nothing there";
  ASSERT_TRUE((*config)->remove_file("a.cfg").value());
  ASSERT_TRUE((*config)->remove_file("linked.jar").value());
  EXPECT_EQ(test::read_file(f.outside / "old.jar"), "kept");
  ASSERT_TRUE(config.value()->enter("deep").value()->remove_file("b.cfg").value());
  EXPECT_TRUE((*config)->remove_empty_folder("deep").value());
  EXPECT_TRUE(ws->remove_empty_folder("config").value());
  EXPECT_FALSE(open_folder(f.ws / "none"));
  EXPECT_FALSE(open_folder(f.ws / "dangling"));
}

TEST(Tree, SameFolderQuestionsSeeThroughLinksAndDots) {
  LinkedFolder f;
  auto outside = resolved_path(f.outside);
  ASSERT_TRUE(outside) << error_chain(outside.error());
  struct Row {
    fs::path path;
    bool inside;
  } rows[] = {
      {f.ws / "mods", true},
      {f.ws / "mods" / "old.jar", true},
      {f.ws / "mods" / "not-yet" / "deeper", true},
      {f.ws / "config" / ".." / "mods", true},
      {f.ws / "config", false},
      {f.dir / "MyMods2", false},
      {f.dir.path(), false},
  };
  for (const Row& row : rows) {
    auto resolved = resolved_path(row.path);
    ASSERT_TRUE(resolved) << error_chain(resolved.error());
    EXPECT_EQ(path_at_or_below(*resolved, *outside), row.inside) << row.path;
  }
  EXPECT_TRUE(path_at_or_below("/a/b/c", "/a/b/"));
  EXPECT_FALSE(path_at_or_below("/a/B", "/a/b")) << "Linux names differ by case";
}

}  // namespace
}  // namespace arvolet::platform
