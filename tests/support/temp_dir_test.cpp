#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace arvolet::test {
namespace {

namespace fs = std::filesystem;

// What a case leaves in its folder may go away by itself while the folder
// is removed (a game's child deleting its own file, say): the end of the
// folder still returns, and takes what is left.
#ifdef _WIN32
TEST(TempDir, ItsEndReturnsWhenAListedEntryIsNotThereByItsName) {
  fs::path root, odd;
  {
    TempDir dir;
    root = dir.path();
    dir.write("sub/b.txt", "b");
    // Listed as "a.", but the plain path names "a", which is not there: as
    // an entry that went between the listing and its removal.
    odd = fs::path(L"\\\\?\\" + root.native() + L"\\a.");
    std::ofstream(odd).put('x');
    ASSERT_TRUE(fs::exists(odd));
  }
  EXPECT_FALSE(fs::exists(root / "sub"));
  std::error_code ec;
  fs::remove(odd, ec);
  fs::remove(root, ec);
}
#endif

} // namespace
} // namespace arvolet::test
