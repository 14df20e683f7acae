// Links, walks and removals on Windows. Wine (8) makes no links: where a
// row needs one and none appears, that row says so and is skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/tree.h"
#include "platform/platform.h"
#include "platform/windows_path.h"
#include "support/environment.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;

EntryKind kind(const fs::path& path) {
  auto k = platform::entry_kind(path);
  EXPECT_TRUE(k) << error_chain(k.error());
  return k ? *k : EntryKind::Missing;
}

std::vector<std::string> names_below(const fs::path& root) {
  std::vector<std::string> names;
  auto walked = walk_tree(root, [&](const platform::FolderEntry& entry) {
    const std::u8string rel = entry.path.lexically_relative(root).generic_u8string();
    names.push_back(std::string(rel.begin(), rel.end()));
    return true;
  });
  EXPECT_TRUE(walked) << error_chain(walked.error());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TreeWindows, KindsOfWhatIsThere) {
  test::TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir.path() / utf8_path("файл.txt"), "x"));
  fs::create_directory(dir.path() / utf8_path("папка"));
  EXPECT_EQ(kind(dir.path() / utf8_path("файл.txt")), EntryKind::File);
  EXPECT_EQ(kind(dir.path() / utf8_path("папка")), EntryKind::Folder);
  EXPECT_EQ(kind(dir.path() / "none"), EntryKind::Missing);
  EXPECT_EQ(kind(dir.path() / "none" / "below"), EntryKind::Missing);
  EXPECT_EQ(kind(dir.path() / utf8_path("файл.txt") / "below"), EntryKind::Missing);
  EXPECT_EQ(names_below(dir.path()), (std::vector<std::string>{"папка", "файл.txt"}));
  EXPECT_FALSE(platform::list_folder(dir.path() / "none"));
}

TEST(TreeWindows, RemoveTreeTakesAFolderWithAllItHolds) {
  test::TempDir dir;
  dir.write("pack/mods/a.jar", "a");
  dir.write("pack/config/deep/b.cfg", "b");
  const fs::path read_only = dir.write("pack/read-only.txt", "r");
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  auto removed = platform::remove_tree(dir.path() / "pack");
  ASSERT_TRUE(removed) << error_chain(removed.error());
  EXPECT_EQ(kind(dir.path() / "pack"), EntryKind::Missing);
  EXPECT_TRUE(platform::remove_tree(dir.path() / "pack")) << "nothing there is no error";
  const fs::path file = dir.write("single", "s");
  EXPECT_TRUE(platform::remove_tree(file));
  EXPECT_EQ(kind(file), EntryKind::Missing);
}

TEST(TreeWindows, AFileHeldOpenRefusesItsRemovalWithTheSystemsMessage) {
  test::TempDir dir;
  const fs::path held = dir.write("pack/held.jar", "h");
  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto removed = platform::remove_tree(dir.path() / "pack");
  CloseHandle(h);
  ASSERT_FALSE(removed);
  EXPECT_FALSE(error_chain(removed.error()).empty());
  EXPECT_EQ(kind(held), EntryKind::File);
}

TEST(TreeWindows, SameFolderQuestionsIgnoreLetterCaseAndDots) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "Packs" / "Main" / "ws");
  auto own = platform::resolved_path(dir.path() / "Packs" / "Main");
  ASSERT_TRUE(own) << error_chain(own.error());
  struct Row {
    fs::path origin;
    bool inside;
  };
  const Row rows[] = {
      {dir.path() / "packs" / "MAIN", true},
      {dir.path() / "PACKS" / "main" / "ws" / "not-yet", true},
      {dir.path() / "Packs" / "Other" / ".." / "Main" / "ws", true},
      {dir.path() / "Packs" / "Main2", false},
      {dir.path() / "Packs", false},
  };
  for (const Row& row : rows) {
    auto resolved = platform::resolved_path(row.origin);
    ASSERT_TRUE(resolved) << error_chain(resolved.error());
    EXPECT_EQ(platform::path_at_or_below(*resolved, *own), row.inside) << path_utf8(row.origin);
  }
  EXPECT_TRUE(platform::path_at_or_below(L"C:\\Users\\Ivan\\Pack", L"c:\\users\\IVAN"));
  EXPECT_FALSE(platform::path_at_or_below(L"C:\\Users\\Ivan", L"C:\\Users\\Ivan\\Pack"));
}

TEST(TreeWindows, LongPathsAreGivenInTheirLongForm) {
  const std::wstring deep = L"C:\\users\\\x0418\x0432\x0430\x043d\\" + std::wstring(300, L'a');
  struct Row {
    std::wstring given;
    std::wstring wanted;
  } rows[] = {
      {L"C:\\short\\path", L"C:\\short\\path"},
      {L"relative\\short", L"relative\\short"},
      {deep, L"\\\\?\\" + deep},
      {L"C:/users/x/../" + std::wstring(300, L'b') + L"/./c", L"\\\\?\\C:\\users\\" + std::wstring(300, L'b') + L"\\c"},
      {L"\\\\server\\share\\" + std::wstring(300, L'd'), L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'd')},
      {L"\\\\?\\" + deep, L"\\\\?\\" + deep},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::long_path(row.given), row.wanted) << path_utf8(row.given);
  const std::wstring relative_long = std::wstring(300, L'r');
  const std::wstring made = platform::long_path(relative_long);
  EXPECT_EQ(made.rfind(L"\\\\?\\", 0), 0u) << "a long relative path is made absolute first";
  EXPECT_EQ(made.substr(made.size() - 301), L"\\" + relative_long);

  // "Path not found" means missing only where the length cannot have caused it.
  EXPECT_TRUE(platform::missing_code(ERROR_PATH_NOT_FOUND, L"C:\\short\\path"));
  EXPECT_TRUE(platform::missing_code(ERROR_PATH_NOT_FOUND, L"\\\\?\\" + deep));
  EXPECT_FALSE(platform::missing_code(ERROR_PATH_NOT_FOUND, deep));
  EXPECT_FALSE(platform::missing_code(ERROR_FILE_NOT_FOUND, deep));
  EXPECT_FALSE(platform::missing_code(ERROR_FILENAME_EXCED_RANGE, L"\\\\?\\" + deep));

  // A tree deeper than 260 characters is seen, walked and removed whole
  // (Wine itself has no such limit: this shows only that the long form works).
  test::TempDir dir;
  fs::path at = dir.path() / "pack";
  while (at.native().size() < 400) at /= std::wstring(40, L'x');
  fs::create_directories(at);
  ASSERT_TRUE(write_file_atomic(at / "deep.cfg", "d"));
  EXPECT_EQ(kind(at / "deep.cfg"), EntryKind::File);
  EXPECT_EQ(kind(at / "none"), EntryKind::Missing);
  EXPECT_EQ(names_below(at), std::vector<std::string>{"deep.cfg"});
  ASSERT_TRUE(platform::remove_tree(dir.path() / "pack"));
  EXPECT_EQ(kind(dir.path() / "pack"), EntryKind::Missing);
}

TEST(TreeWindows, AReadOnlyFolderIsRemovedAndOnlyWhatIsRemovedLosesItsMark) {
  test::TempDir dir;
  dir.write("pack/custom-icon/desktop.ini", "i");
  dir.write("kept/custom-icon/desktop.ini", "i");
  for (const char* folder : {"pack/custom-icon", "kept/custom-icon"}) {
    ASSERT_TRUE(SetFileAttributesW((dir.path() / folder).c_str(), FILE_ATTRIBUTE_READONLY));
    if (!(GetFileAttributesW((dir.path() / folder).c_str()) & FILE_ATTRIBUTE_READONLY))
      GTEST_SKIP() << "this system keeps no read-only mark on a folder (Wine keeps one only where the file "
                      "system holds extended attributes)";
  }
  auto removed = platform::remove_tree(dir.path() / "pack");
  ASSERT_TRUE(removed) << error_chain(removed.error());
  EXPECT_EQ(kind(dir.path() / "pack"), EntryKind::Missing);

  // Through an open folder: an empty one goes, one that is not empty stays
  // with its mark.
  auto kept = platform::open_folder(dir.path() / "kept");
  ASSERT_TRUE(kept) << error_chain(kept.error());
  EXPECT_FALSE(kept->remove_empty_folder("custom-icon").value());
  EXPECT_TRUE(GetFileAttributesW((dir.path() / "kept/custom-icon").c_str()) & FILE_ATTRIBUTE_READONLY);
  auto inner = kept->enter("custom-icon");
  ASSERT_TRUE(inner && *inner);
  ASSERT_TRUE((*inner)->remove_file("desktop.ini").value());
  inner->reset();  // a folder held open cannot go
  EXPECT_TRUE(kept->remove_empty_folder("custom-icon").value());
  EXPECT_EQ(kind(dir.path() / "kept/custom-icon"), EntryKind::Missing);
}

TEST(TreeWindows, AReparsePointIsALinkUnlessItsTagSaysOtherwise) {
  constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY, kPoint = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD kDedup = 0x80000013;  // IO_REPARSE_TAG_DEDUP: a real folder's data kept elsewhere
  struct Row {
    DWORD attributes;
    std::optional<DWORD> tag;
    EntryKind kind;
  } rows[] = {
      {kFolder | kPoint, std::nullopt, EntryKind::Link},  // the tag could not be read
      {kPoint, std::nullopt, EntryKind::Link},
      {kFolder | kPoint, IO_REPARSE_TAG_MOUNT_POINT, EntryKind::Link},
      {kPoint, IO_REPARSE_TAG_SYMLINK, EntryKind::Link},
      {kFolder | kPoint, kDedup, EntryKind::Folder},
      {kFolder, std::nullopt, EntryKind::Folder},
      {FILE_ATTRIBUTE_ARCHIVE, std::nullopt, EntryKind::File},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::kind_of(row.attributes, row.tag), row.kind) << row.attributes;
}

TEST(TreeWindows, AnOpenFolderWorksThroughItsHandleNotItsPath) {
  test::TempDir dir;
  dir.write("root/sub/a.txt", "old");
  dir.write("root/file.txt", "f");
  auto root = platform::open_folder(dir.path() / "root");
  ASSERT_TRUE(root) << error_chain(root.error());
  EXPECT_EQ(root->kind("sub").value(), EntryKind::Folder);
  EXPECT_EQ(root->kind("file.txt").value(), EntryKind::File);
  EXPECT_EQ(root->kind("none").value(), EntryKind::Missing);
  EXPECT_EQ(root->file_size("file.txt").value(), 1u);
  EXPECT_FALSE(root->enter("file.txt").value());
  EXPECT_FALSE(root->enter("none").value());
  EXPECT_FALSE(root->remove_file("sub").value()) << "a folder is not a file";
  EXPECT_EQ(root->list()->size(), 2u);
  EXPECT_EQ(root->list()->size(), 2u) << "a second listing starts at the beginning again";
  EXPECT_FALSE(platform::open_folder(dir.path() / "root/file.txt"));

  // The folder is moved while the walk is inside it: its file is removed
  // where it now is, and the new folder at the old path is left alone.
  std::vector<std::string> left;
  auto walked = walk_tree(
      dir.path() / "root",
      [&](const TreeEntry& e) {
        if (e.path.filename() != "a.txt") return true;
        EXPECT_TRUE(MoveFileExW((dir.path() / "root/sub").c_str(), (dir.path() / "moved").c_str(), 0));
        dir.write("root/sub/a.txt", "new");
        auto removed = e.folder.remove_file(e.path.filename());
        EXPECT_TRUE(removed && *removed) << (removed ? "not removed" : error_chain(removed.error()));
        return false;
      },
      [&](const TreeEntry& e) { left.push_back(path_utf8(e.path.filename())); });
  ASSERT_TRUE(walked) << error_chain(walked.error());
  EXPECT_EQ(test::read_file(dir.path() / "root/sub/a.txt"), "new");
  // Wine deletes a file marked for deletion by the name it was opened by,
  // and only while that name is still the same file: the moved one stays.
  if (!test::under_wine()) {
    EXPECT_EQ(kind(dir.path() / "moved/a.txt"), EntryKind::Missing);
  }
  EXPECT_EQ(left, std::vector<std::string>{"sub"});
}

// The kinds of link an author or a player may leave in a game folder.
enum class LinkKind { FileSymlink, FolderSymlink, Junction };

const char* link_name(LinkKind k) {
  switch (k) {
    case LinkKind::FileSymlink: return "symbolic link to a file";
    case LinkKind::FolderSymlink: return "symbolic link to a folder";
    case LinkKind::Junction: return "junction";
  }
  return "";
}

// Makes a link of kind `k` at `at` to `target`; the system's reason when it
// made none (Wine 8 makes none and may say it did), empty once it is there.
std::string make_link(LinkKind k, const fs::path& at, const fs::path& target) {
  return test::try_make_link(target, at, k == LinkKind::FolderSymlink ? test::FolderLink::Symbolic
                                                                      : test::FolderLink::Junction);
}

// Why no link of kind `k` was made, for a skip.
std::string no_link(LinkKind k, const std::string& why) {
  return std::string("this system made no ") + link_name(k) + ": " + why +
         (test::under_wine() ? " (Wine 8 makes no links)" : "");
}

class TreeWindowsLinks : public testing::TestWithParam<LinkKind> {};

// A link is a link: listed and named as one, never entered by a walk, and
// removed as itself, whether it is the path removed or lies inside it. What
// it leads to stays, and "is this the same folder" sees through it.
TEST_P(TreeWindowsLinks, LinksStayLinks) {
  const LinkKind k = GetParam();
  test::TempDir dir;
  dir.write("MyMods/old.jar", "kept");
  const fs::path outside = k == LinkKind::FileSymlink ? dir.path() / "MyMods" / "old.jar" : dir.path() / "MyMods";
  fs::create_directories(dir.path() / "ws");
  const fs::path link = dir.path() / "ws" / "mods";
  if (std::string why = make_link(k, link, outside); !why.empty()) GTEST_SKIP() << no_link(k, why);

  EXPECT_EQ(kind(link), EntryKind::Link);
  auto listed = platform::list_folder(dir.path() / "ws");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().kind, EntryKind::Link);
  EXPECT_EQ(names_below(dir.path() / "ws"), (std::vector<std::string>{"mods"}));
  if (k != LinkKind::FileSymlink) {
    auto through = platform::resolved_path(link / "old.jar");
    auto real = platform::resolved_path(outside / "old.jar");
    ASSERT_TRUE(through && real);
    EXPECT_TRUE(platform::path_at_or_below(*through, *real));
    auto own = platform::resolved_path(outside);
    auto link_itself = platform::resolved_path(link);
    ASSERT_TRUE(own && link_itself);
    EXPECT_TRUE(platform::path_at_or_below(*link_itself, *own));
  }

  // Inside a folder that is removed: the link goes, what it names stays.
  ASSERT_TRUE(platform::remove_tree(dir.path() / "ws"));
  EXPECT_EQ(kind(dir.path() / "ws"), EntryKind::Missing);
  EXPECT_EQ(test::read_file(dir.path() / "MyMods" / "old.jar"), "kept");

  // The link itself removed.
  fs::create_directories(dir.path() / "ws");
  ASSERT_EQ(make_link(k, link, outside), "");
  ASSERT_TRUE(platform::remove_tree(link));
  EXPECT_EQ(kind(link), EntryKind::Missing);
  EXPECT_EQ(test::read_file(dir.path() / "MyMods" / "old.jar"), "kept");
}

// A folder swapped for a link after it was listed is not entered, and an
// open folder neither enters a link nor removes more than the link itself.
TEST_P(TreeWindowsLinks, AFolderSwappedForALinkIsNotEntered) {
  const LinkKind k = GetParam();
  if (k == LinkKind::FileSymlink) GTEST_SKIP() << "a walk only enters folders";
  test::TempDir dir;
  dir.write("MyMods/old.jar", "kept");
  dir.write("root/sub/own.txt", "o");
  if (std::string why = make_link(k, dir.path() / "probe", dir.path() / "MyMods"); !why.empty())
    GTEST_SKIP() << no_link(k, why);
  std::vector<std::string> seen;
  auto walked = walk_tree(dir.path() / "root", [&](const TreeEntry& e) {
    seen.push_back(path_utf8(e.path.filename()));
    if (e.path.filename() == "sub") {
      EXPECT_TRUE(MoveFileExW((dir.path() / "root/sub").c_str(), (dir.path() / "aside").c_str(), 0));
      EXPECT_EQ(make_link(k, dir.path() / "root/sub", dir.path() / "MyMods"), "");
    }
    return true;
  });
  ASSERT_TRUE(walked) << error_chain(walked.error());
  EXPECT_EQ(seen, std::vector<std::string>{"sub"});

  auto root = platform::open_folder(dir.path() / "root");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->kind("sub").value(), EntryKind::Link);
  EXPECT_FALSE(root->enter("sub").value());
  EXPECT_FALSE(root->remove_empty_folder("sub").value());
  EXPECT_TRUE(root->remove_file("sub").value());
  EXPECT_EQ(kind(dir.path() / "root/sub"), EntryKind::Missing);
  EXPECT_EQ(test::read_file(dir.path() / "MyMods/old.jar"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TreeWindowsLinks,
                         testing::Values(LinkKind::FileSymlink, LinkKind::FolderSymlink, LinkKind::Junction),
                         [](const testing::TestParamInfo<LinkKind>& info) {
                           switch (info.param) {
                             case LinkKind::FileSymlink: return std::string("FileSymlink");
                             case LinkKind::FolderSymlink: return std::string("FolderSymlink");
                             case LinkKind::Junction: return std::string("Junction");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace arvolet
