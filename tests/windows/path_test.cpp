// Paths as the wide calls are given them: which form reaches the system, by
// the length of the absolute form the system itself makes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/files.h"
#include "platform/platform.h"
#include "platform/windows_path.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

// The current folder, for the length of one case.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::wstring& folder) : old_(fs::current_path().native()) {
    entered_ = SetCurrentDirectoryW(folder.c_str()) != 0;
  }
  ~CurrentFolder() { SetCurrentDirectoryW(old_.c_str()); }
  bool entered() const { return entered_; }

 private:
  std::wstring old_;
  bool entered_ = false;
};

TEST(PathWindows, LongFormsAsTheSystemResolvesThePath) {
  const std::wstring b(300, L'b'), e(300, L'e');
  struct Row {
    std::wstring given;
    std::wstring wanted;
  } rows[] = {
      // Slashes make "//?/" a device path that the system normalizes, not a share named "?".
      {L"//?/C:/" + b + L"/./c/../d", L"\\\\?\\C:\\" + b + L"\\d"},
      // The object namespace's own form reaches the system as written.
      {L"\\??\\C:\\" + e, L"\\??\\C:\\" + e},
      {L"\\\\.\\C:\\" + e, L"\\\\.\\C:\\" + e},
      // The plain form drops a trailing dot or space of the last name; the
      // long form of the same path must name that same entry.
      {L"C:\\" + b + L"\\notes.", L"\\\\?\\C:\\" + b + L"\\notes"},
      {L"C:\\" + b + L"\\notes .", L"\\\\?\\C:\\" + b + L"\\notes"},
      {L"C:\\short\\notes.", L"C:\\short\\notes."},
      {L"\\\\server\\share\\x\\..\\" + b, L"\\\\?\\UNC\\server\\share\\" + b},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::long_path(row.given), row.wanted) << path_utf8(row.given);

  // The forms given as written reach what they name.
  test::TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir.path() / "x.txt", "x"));
  const std::wstring full = fs::absolute(dir.path() / "x.txt").make_preferred().native();
  for (const std::wstring& form : {L"\\??\\" + full, L"//?/" + full, L"\\\\?\\" + full}) {
    EXPECT_EQ(platform::entry_kind(form).value(), platform::EntryKind::File) << path_utf8(form);
  }
}

// `packer build` runs from "." by default: a relative path of 84 characters
// under a current folder of 203 is 288 in all, past what the plain form
// reaches, and a "path not found" for it says nothing of the entry.
TEST(PathWindows, ARelativePathIsMeasuredWithTheCurrentFolder) {
  test::TempDir dir;
  std::wstring folder = fs::path(dir.path()).make_preferred().native();
  folder += L"\\" + std::wstring(203 - folder.size() - 1, L'w');
  ASSERT_EQ(folder.size(), 203u);
  fs::create_directories(folder);
  CurrentFolder here(folder);
  ASSERT_TRUE(here.entered());
  const std::wstring relative = std::wstring(40, L'r') + L"\\" + std::wstring(43, L'f');
  ASSERT_EQ(relative.size(), 84u);
  EXPECT_EQ(platform::long_path(relative), L"\\\\?\\" + folder + L"\\" + relative);
  EXPECT_EQ(platform::long_path(L"short.txt"), L"short.txt");

  fs::create_directories(fs::path(folder) / std::wstring(40, L'r'));
  EXPECT_EQ(platform::entry_kind(relative).value(), platform::EntryKind::Missing);
  ASSERT_TRUE(write_file_atomic(relative, "x"));
  EXPECT_EQ(platform::entry_kind(relative).value(), platform::EntryKind::File);
}

// Under a share's current folder the long form is the share's.
TEST(PathWindows, UnderAShareTheLongFormIsTheShares) {
  const std::wstring share = L"\\\\localhost\\C$";
  CurrentFolder here(share);
  if (!here.entered()) GTEST_SKIP() << "no share can be the current folder here (Wine has no administrative shares)";
  const std::wstring relative(300, L'r');
  EXPECT_EQ(platform::long_path(relative), L"\\\\?\\UNC\\localhost\\C$\\" + relative);
}

}  // namespace
}  // namespace arvolet
