#include "common/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/deep_tree.h"
#include "support/environment.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

// Every entry seen, as "relative path:kind", folders entered unless named
// in `skip`.
std::vector<std::string> walk(const fs::path& root, const std::vector<std::string>& skip = {}) {
  std::vector<std::string> seen;
  auto walked = walk_tree(root, [&](const platform::FolderEntry& e) {
    const std::string rel = e.path.lexically_relative(root).generic_string();
    const char* kinds[] = {"missing", "file", "folder", "link", "other"};
    seen.push_back(rel + ":" + kinds[static_cast<int>(e.kind)]);
    return std::find(skip.begin(), skip.end(), rel) == skip.end();
  });
  EXPECT_TRUE(walked) << error_chain(walked.error());
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(TreeWalk, SeesEverythingBelowAndEntersNoLink) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  test::TempDir dir;
  dir.write("outside/secret.txt", "s");
  dir.write("root/a/b/deep.txt", "d");
  dir.write("root/top.txt", "t");
  dir.write("root/skipped/inner.txt", "i");
  test::make_link(dir / "outside", dir / "root/a/linked");
  EXPECT_EQ(walk(dir / "root", {"skipped"}),
            (std::vector<std::string>{"a/b/deep.txt:file", "a/b:folder", "a/linked:link", "a:folder",
                                      "skipped:folder", "top.txt:file"}));
  // A root that is itself a link is walked as the folder it names.
  test::make_link(dir / "root/a/b", dir / "via");
  EXPECT_EQ(walk(dir / "via"), (std::vector<std::string>{"deep.txt:file"}));
  EXPECT_FALSE(walk_tree(dir / "none", [](const platform::FolderEntry&) { return true; }));
}

TEST(TreeWalk, AFolderSwappedForALinkAfterItWasListedIsNotEntered) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  test::TempDir dir;
  dir.write("outside/secret.txt", "s");
  dir.write("root/sub/own.txt", "o");
  std::vector<std::string> seen;
  auto walked = walk_tree(dir / "root", [&](const platform::FolderEntry& e) {
    seen.push_back(e.path.lexically_relative(dir / "root").generic_string());
    if (e.path.filename() == "sub") {
      // The swap happens between the listing and the entering.
      fs::rename(dir / "root/sub", dir / "aside");
      test::make_link(dir / "outside", dir / "root/sub");
    }
    return true;
  });
  ASSERT_TRUE(walked) << error_chain(walked.error());
  EXPECT_EQ(seen, std::vector<std::string>{"sub"});
}

TEST(TreeWalk, RemovalsGoThroughTheFolderThatHoldsTheEntry) {
  // A folder moved while the walk is inside it: its file is removed where
  // it now is, and the new folder put at the old path is left alone.
  test::TempDir dir;
  dir.write("root/sub/a.txt", "old");
  std::vector<std::string> left;
  auto walked = walk_tree(
      dir / "root",
      [&](const TreeEntry& e) {
        if (e.path.filename() != "a.txt") return true;
        fs::rename(dir / "root/sub", dir / "moved");
        dir.write("root/sub/a.txt", "new");
        auto removed = e.folder.remove_file(e.path.filename());
        EXPECT_TRUE(removed && *removed);
        return false;
      },
      [&](const TreeEntry& e) { left.push_back(e.path.filename().string()); });
  ASSERT_TRUE(walked) << error_chain(walked.error());
  EXPECT_EQ(test::read_file(dir / "root/sub/a.txt"), "new");
  // Wine deletes a file marked for deletion by the name it was opened by,
  // and only while that name is still the same file: the moved one stays.
  if (!test::under_wine()) {
    EXPECT_FALSE(fs::exists(dir / "moved/a.txt"));
  }
  EXPECT_EQ(left, std::vector<std::string>{"sub"}) << "each entered folder is left once";
}

// A folder 2,000 levels deep is walked down and back up with descriptors to
// spare for a few dozen folders.
TEST(TreeWalk, HoldsAFewFoldersOpenWhateverTheDepth) {
  test::TempDir dir;
  test::make_deep_tree(dir / "root", "a.txt");
  int folders = 0, files = 0, left = 0;
  {
    test::DescriptorLimit limit(40);
    auto walked = walk_tree(
        dir / "root",
        [&](const TreeEntry& e) {
          ++(e.kind == platform::EntryKind::Folder ? folders : files);
          return true;
        },
        [&](const TreeEntry& e) {
          // Left through the folder that holds it, open again by then.
          EXPECT_EQ(e.folder.kind(e.path.filename()).value(), platform::EntryKind::Folder);
          ++left;
        });
    ASSERT_TRUE(walked) << error_chain(walked.error());
  }
  EXPECT_EQ(folders, test::kDeepLevels);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(left, test::kDeepLevels);
}

// A folder deep down moved elsewhere during the walk: on the way back up
// it is never left through the folder that now holds it, whose own empty
// "d" a cleaning walk would then remove.
TEST(TreeWalk, AFolderMovedAwayIsNotLeftThroughItsNewParent) {
  test::TempDir dir;
  fs::create_directories(dir / "root");
  fs::create_directories(dir / "d");  // a bystander named as the chain's folders are
  const fs::path moved_one = test::make_folder_chain(dir / "root", 20);
  test::make_folder_chain(moved_one, 20);
  int depth = 0;
  auto walked = walk_tree(
      dir / "root",
      [&](const TreeEntry&) {
        if (++depth == 40) {
          EXPECT_FALSE(platform::rename_no_replace(moved_one, dir / "moved"));
        }
        return true;
      },
      [&](const TreeEntry& e) { (void)e.folder.remove_empty_folder(e.path.filename()); });
  (void)walked;  // Linux finds the folder it left gone and stops; Windows opens it again by its path
  EXPECT_EQ(platform::entry_kind(dir / "d").value(), platform::EntryKind::Folder);
  EXPECT_EQ(platform::entry_kind(dir / "moved").value(), platform::EntryKind::Folder);
}

}  // namespace
}  // namespace arvolet
