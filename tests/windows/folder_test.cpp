// Folders held open on Windows, in the ways real volumes answer that Wine
// does not: an entry being deleted, listings that a share refuses, deletions
// with POSIX semantics. The system's answers Wine cannot give come from the
// seams of files_windows_seams.h.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/tree.h"
#include "platform/files_windows_seams.h"
#include "platform/platform.h"
#include "support/deep_tree.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::file_seams::Listing;

// Empties the seams however a case ends.
struct SeamsReset {
  ~SeamsReset() {
    platform::file_seams::listing_error = nullptr;
    platform::file_seams::open_status = nullptr;
    platform::file_seams::disposition_error = nullptr;
  }
};

EntryKind kind(const fs::path& path) {
  auto k = platform::entry_kind(path);
  EXPECT_TRUE(k) << error_chain(k.error());
  return k ? *k : EntryKind::Missing;
}

std::vector<std::string> names(const std::vector<platform::FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const platform::FolderEntry& e : entries) out.push_back(path_utf8(e.path.filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// Another program deleted the entry and still holds it: the open answers
// STATUS_DELETE_PENDING, which is gone, not "access denied".
TEST(FolderWindows, AnEntryBeingDeletedIsGone) {
  test::TempDir dir;
  SeamsReset reset;  // before the folder goes
  dir.write("root/going.jar", "g");
  dir.write("root/going-folder/x", "x");
  auto root = platform::open_folder(dir.path() / "root");
  ASSERT_TRUE(root) << error_chain(root.error());
  platform::file_seams::open_status = [](const std::wstring&) { return static_cast<long>(0xC0000056); };
  for (const char* name : {"going.jar", "going-folder"}) {
    SCOPED_TRACE(name);
    auto k = root->kind(name);
    ASSERT_TRUE(k) << error_chain(k.error());
    EXPECT_EQ(*k, EntryKind::Missing);
    auto entered = root->enter(name);
    ASSERT_TRUE(entered) << error_chain(entered.error());
    EXPECT_FALSE(*entered);
    auto removed = root->remove_file(name);
    ASSERT_TRUE(removed) << error_chain(removed.error());
    EXPECT_FALSE(*removed);
    auto emptied = root->remove_empty_folder(name);
    ASSERT_TRUE(emptied) << error_chain(emptied.error());
    EXPECT_FALSE(*emptied);
    EXPECT_TRUE(root->remove_entry(name));
    EXPECT_TRUE(root->remove_tree(name));
    auto size = root->file_size(name);
    ASSERT_TRUE(size) << error_chain(size.error());
    EXPECT_EQ(*size, 0u);
  }
  // Any other refusal is still an error.
  platform::file_seams::open_status = [](const std::wstring&) { return static_cast<long>(0xC0000022); };
  EXPECT_FALSE(root->kind("going.jar"));
}

// A share or a file system that refuses the listing with file ids gets the
// full one, then the listing by path; an empty folder (a drive root has not
// even ".") may answer its first query "no such file", which is empty.
TEST(FolderWindows, ListingsFallBackWhereAVolumeRefusesTheQuery) {
  test::TempDir dir;
  SeamsReset reset;
  dir.write("root/a.jar", "a");
  dir.write("root/sub/b.jar", "b");
  struct Row {
    const char* what;
    std::vector<std::pair<Listing, DWORD>> refused;
    std::vector<Listing> asked;  // the queries made, in order
    bool empty;
    DWORD error;  // 0: listed
  };
  const Row rows[] = {
      {"a volume that answers all", {}, {Listing::IdBothFirst, Listing::IdBothNext}, false, 0},
      {"an older share (87)",
       {{Listing::IdBothFirst, ERROR_INVALID_PARAMETER}},
       {Listing::IdBothFirst, Listing::FullFirst, Listing::FullNext},
       false,
       0},
      {"a box that knows neither (124, then 1)",
       {{Listing::IdBothFirst, ERROR_INVALID_LEVEL}, {Listing::FullFirst, ERROR_INVALID_FUNCTION}},
       {Listing::IdBothFirst, Listing::FullFirst, Listing::FindFirst},
       false,
       0},
      {"a shared folder of a virtual machine (31)",
       {{Listing::IdBothFirst, ERROR_GEN_FAILURE}, {Listing::FullFirst, ERROR_GEN_FAILURE}},
       {Listing::IdBothFirst, Listing::FullFirst, Listing::FindFirst},
       false,
       0},
      {"an empty drive root", {{Listing::IdBothFirst, ERROR_FILE_NOT_FOUND}}, {Listing::IdBothFirst}, true, 0},
      {"an empty root by the full query",
       {{Listing::IdBothFirst, ERROR_INVALID_PARAMETER}, {Listing::FullFirst, ERROR_FILE_NOT_FOUND}},
       {Listing::IdBothFirst, Listing::FullFirst},
       true,
       0},
      {"an empty root by path",
       {{Listing::IdBothFirst, ERROR_INVALID_PARAMETER},
        {Listing::FullFirst, ERROR_INVALID_PARAMETER},
        {Listing::FindFirst, ERROR_FILE_NOT_FOUND}},
       {Listing::IdBothFirst, Listing::FullFirst, Listing::FindFirst},
       true,
       0},
      {"a refusal that is no missing class", {{Listing::IdBothFirst, ERROR_ACCESS_DENIED}}, {Listing::IdBothFirst},
       false, ERROR_ACCESS_DENIED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Listing> asked;
    platform::file_seams::listing_error = [&](Listing query) -> unsigned long {
      asked.push_back(query);
      for (const auto& [refused, code] : row.refused)
        if (refused == query) return code;
      return 0;
    };
    auto listed = platform::list_folder(dir.path() / "root");
    platform::file_seams::listing_error = nullptr;
    EXPECT_EQ(asked, row.asked);
    if (row.error) {
      ASSERT_FALSE(listed);
      EXPECT_EQ(error_chain(listed.error()), platform::error_text(std::error_code(static_cast<int>(row.error),
                                                                                  std::system_category())));
      continue;
    }
    ASSERT_TRUE(listed) << error_chain(listed.error());
    EXPECT_EQ(names(*listed), row.empty ? std::vector<std::string>{} : (std::vector<std::string>{"a.jar", "sub"}));
    if (!row.empty) {
      for (const platform::FolderEntry& e : *listed)
        EXPECT_EQ(e.kind, e.path.filename() == "sub" ? EntryKind::Folder : EntryKind::File);
    }
  }
}

// A deletion asks for POSIX semantics first (its name goes at once, even
// while a scanner holds the file) and falls back to the classic one only
// where that is refused as unknown (Wine 8, FAT, Windows before 10 1709);
// a read-only file goes either way.
TEST(FolderWindows, ADeletionAsksForPosixSemanticsFirst) {
  struct Row {
    const char* what;
    DWORD ex_answer;  // the seam's answer to FileDispositionInfoEx; 0: the system's own
    bool removed;
  };
  const Row rows[] = {
      {"as the system answers", 0, true},
      {"the class unknown (87)", ERROR_INVALID_PARAMETER, true},
      {"refused otherwise (5)", ERROR_ACCESS_DENIED, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    SeamsReset reset_row;  // before the folder goes
    dir.write("root/plain.jar", "p");
    const fs::path read_only = dir.write("root/read-only.jar", "r");
    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    auto root = platform::open_folder(dir.path() / "root");
    ASSERT_TRUE(root) << error_chain(root.error());
    std::vector<int> asked;
    platform::file_seams::disposition_error = [&](int info_class) -> unsigned long {
      asked.push_back(info_class);
      return info_class == 21 ? row.ex_answer : 0;
    };
    for (const char* name : {"plain.jar", "read-only.jar"}) {
      SCOPED_TRACE(name);
      asked.clear();
      auto removed = root->remove_file(name);
      ASSERT_EQ(removed.has_value(), row.removed) << (removed ? "removed" : error_chain(removed.error()));
      EXPECT_EQ(kind(dir.path() / "root" / name), row.removed ? EntryKind::Missing : EntryKind::File);
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.front(), 21) << "FileDispositionInfoEx first";
      if (!row.removed) {
        EXPECT_EQ(asked, std::vector<int>{21}) << "no fallback from a real refusal";
      }
    }
    platform::file_seams::disposition_error = nullptr;
  }
}

// Entries that Windows' plain path form cannot name, as WSL, git, a shell's
// "> nul" or a write in the "\\?\" form leave them: seen and removed as
// what they are.
TEST(FolderWindows, NamesThePlainFormCannotExpressAreSeenAndRemoved) {
  test::TempDir dir;
  const std::wstring pack = L"\\\\?\\" + fs::absolute(dir.path() / "pack").wstring();
  ASSERT_TRUE(CreateDirectoryW(pack.c_str(), nullptr));
  const std::vector<std::wstring> files = {L"name.", L"name ", L"nul", L"aux.txt", L"CON"};
  for (const std::wstring& name : files) {
    HANDLE h = CreateFileW((pack + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path_utf8(name);
    CloseHandle(h);
  }
  ASSERT_TRUE(CreateDirectoryW((pack + L"\\folder.").c_str(), nullptr));
  HANDLE inner = CreateFileW((pack + L"\\folder.\\lpt1").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(inner, INVALID_HANDLE_VALUE);
  CloseHandle(inner);

  for (const std::wstring& name : files) EXPECT_EQ(kind(dir.path() / "pack" / name), EntryKind::File) << path_utf8(name);
  EXPECT_EQ(kind(dir.path() / "pack" / L"folder."), EntryKind::Folder);
  auto listed = platform::list_folder(dir.path() / "pack");
  ASSERT_TRUE(listed) << error_chain(listed.error());
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"CON", "aux.txt", "folder.", "name ", "name.", "nul"}));
  auto removed = platform::remove_tree(dir.path() / "pack");
  ASSERT_TRUE(removed) << error_chain(removed.error());
  EXPECT_EQ(GetFileAttributesW(pack.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder made beside an entry takes its place through the open parent; a
// file stands in for the link here (Wine makes none), which goes the same way.
TEST(FolderWindows, AFolderTakesALinksPlace) {
  test::TempDir dir;
  dir.write("ws/mods", "what a link would be");
  dir.write("ws/config/own.cfg", "own");
  auto ws = platform::open_folder(dir.path() / "ws");
  ASSERT_TRUE(ws) << error_chain(ws.error());
  ASSERT_TRUE(ws->make_folder("new"));
  EXPECT_FALSE(ws->make_folder("new")) << "something is there already";
  auto replaced = ws->replace_link_by_folder("new", "mods");
  ASSERT_TRUE(replaced) << error_chain(replaced.error());
  EXPECT_EQ(kind(dir.path() / "ws/mods"), EntryKind::Folder);
  EXPECT_EQ(kind(dir.path() / "ws/new"), EntryKind::Missing);
  // A real folder there by then stays as it is.
  ASSERT_TRUE(ws->make_folder("new"));
  ASSERT_TRUE(ws->replace_link_by_folder("new", "config"));
  EXPECT_EQ(test::read_file(dir.path() / "ws/config/own.cfg"), "own");
  EXPECT_EQ(kind(dir.path() / "ws/new"), EntryKind::Missing);
}

// Deep down and back up: each folder closed on the way down is opened again
// by its path and found to be the one that was left.
TEST(FolderWindows, DeepTreesAreWalkedAndRemoved) {
  test::TempDir dir;
  test::make_deep_tree(dir.path() / "pack", "a.txt");
  int seen = 0, left = 0;
  auto walked = walk_tree(
      dir.path() / "pack",
      [&](const TreeEntry&) {
        ++seen;
        return true;
      },
      [&](const TreeEntry&) { ++left; });
  ASSERT_TRUE(walked) << error_chain(walked.error());
  EXPECT_EQ(seen, test::kDeepLevels + 1);
  EXPECT_EQ(left, test::kDeepLevels);
  auto removed = platform::remove_tree(dir.path() / "pack");
  ASSERT_TRUE(removed) << error_chain(removed.error());
  EXPECT_EQ(kind(dir.path() / "pack"), EntryKind::Missing);
}

}  // namespace
}  // namespace arvolet
