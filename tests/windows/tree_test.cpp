// Links, walks and removals on Windows. Wine (8) makes no links: where a
// row needs one and none appears, that row says so and is skipped.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/tree.h"
#include "platform/platform.h"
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

// A mount point (junction) at the empty folder `at` that leads to `target`.
bool make_junction(const fs::path& at, const fs::path& target) {
  if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
  HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  // REPARSE_DATA_BUFFER's mount point form, laid out by hand: mingw's headers
  // leave that structure to the driver kit.
  std::vector<char> buffer(16 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](std::size_t at_byte, std::size_t v) {
    const auto value = static_cast<std::uint16_t>(v);
    std::memcpy(buffer.data() + at_byte, &value, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);                                  // ReparseDataLength
  put16(8, 0);                                                  // SubstituteNameOffset
  put16(10, substitute.size() * sizeof(wchar_t));               // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));         // PrintNameOffset
  put16(14, print.size() * sizeof(wchar_t));                    // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  BOOL made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                              &returned, nullptr);
  CloseHandle(h);
  return made;
}

// Makes a link of kind `k` at `at` to `target`; true when the system made a
// real reparse point there (Wine reports success and makes nothing).
bool make_link(LinkKind k, const fs::path& at, const fs::path& target) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  switch (k) {
    case LinkKind::FileSymlink:
      CreateSymbolicLinkW(at.c_str(), target.c_str(), kUnprivileged);
      break;
    case LinkKind::FolderSymlink:
      CreateSymbolicLinkW(at.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged);
      break;
    case LinkKind::Junction:
      make_junction(at, target);
      break;
  }
  const DWORD attributes = GetFileAttributesW(at.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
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
  if (!make_link(k, link, outside)) GTEST_SKIP() << "this system made no " << link_name(k) << " (Wine makes none)";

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
  ASSERT_TRUE(make_link(k, link, outside));
  ASSERT_TRUE(platform::remove_tree(link));
  EXPECT_EQ(kind(link), EntryKind::Missing);
  EXPECT_EQ(test::read_file(dir.path() / "MyMods" / "old.jar"), "kept");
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
