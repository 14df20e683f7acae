#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>

#include "platform/platform.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace arvolet::platform {
namespace {

namespace fs = std::filesystem;

// Whether another holder could take the lock of `path` now.
bool free_to_take(const fs::path& path) {
  auto other = try_lock_file(path, false);
  EXPECT_TRUE(other) << error_chain(other.error());
  return other && other->has_value();
}

TEST(FileLock, HeldUntilItsOwnerLetsGoWhereverTheFileMoves) {
  test::TempDir dir;
  auto taken = try_lock_file(dir / "mark", true);
  ASSERT_TRUE(taken) << error_chain(taken.error());
  ASSERT_TRUE(taken->has_value());
  FileLock lock = std::move(**taken);
  EXPECT_TRUE(lock.held());
  EXPECT_FALSE(free_to_take(dir / "mark"));

  // Renamed under its owner, the file stays locked.
  fs::rename(dir / "mark", dir / "moved");
  EXPECT_FALSE(free_to_take(dir / "moved"));
  FileLock moved = std::move(lock);
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(free_to_take(dir / "moved"));

  moved = FileLock();
  EXPECT_TRUE(free_to_take(dir / "moved"));
}

// Another process (util-linux's flock, which takes the same kind of lock)
// is kept out while this one holds it.
#ifdef _WIN32
TEST(FileLock, AnotherProcessIsKeptOutUntilItIsLetGo) { GTEST_SKIP() << "util-linux's flock is Linux's"; }
#else
TEST(FileLock, AnotherProcessIsKeptOutUntilItIsLetGo) {
  test::TempDir dir;
  auto taken = try_lock_file(dir / "mark", true);
  ASSERT_TRUE(taken && taken->has_value());
  auto other = [&] { return run_attached("flock", {"--nonblock", (dir / "mark").string(), "true"}, dir.path()); };
  auto while_held = other();
  ASSERT_TRUE(while_held) << error_chain(while_held.error());
  EXPECT_EQ(exit_status_text(*while_held), "exit code: 1");
  **taken = FileLock();
  auto after = other();
  ASSERT_TRUE(after) << error_chain(after.error());
  EXPECT_TRUE(after->success()) << exit_status_text(*after);
}
#endif

TEST(FileLock, AMissingFileIsCreatedOnlyWhenAskedFor) {
  test::TempDir dir;
  auto missing = try_lock_file(dir / "none", false);
  ASSERT_FALSE(missing);
#ifdef _WIN32
  const std::string no_file = error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
#else
  const std::string no_file = "No such file or directory";
#endif
  EXPECT_EQ(error_chain(missing.error()), "не удалось заблокировать файл " + (dir / "none").string() + ": " + no_file);
  EXPECT_FALSE(fs::exists(dir / "none"));
  auto made = try_lock_file(dir / "none", true);
  ASSERT_TRUE(made && made->has_value());
  EXPECT_TRUE(fs::is_regular_file(dir / "none"));
}

// The waiting form takes a free lock at once, making the file, and its lock
// keeps the other form out like any other.
TEST(FileLock, TheWaitingFormMakesTheFileAndHoldsItsLock) {
  test::TempDir dir;
  auto taken = lock_file(dir / "ids.lock");
  ASSERT_TRUE(taken) << error_chain(taken.error());
  EXPECT_TRUE(taken->held());
  EXPECT_TRUE(fs::is_regular_file(dir / "ids.lock"));
  EXPECT_FALSE(free_to_take(dir / "ids.lock"));
  *taken = FileLock();
  EXPECT_TRUE(free_to_take(dir / "ids.lock"));
}

// A lock file left by another user of a shared folder (0644, theirs): read
// access is all a lock takes, so both forms lock it and keep each other out.
// A file that cannot be opened at all is named in the error.
TEST(FileLock, AFileOthersMayOnlyReadIsLockedAllTheSame) {
  // As root, Unprivileged.CasesThatSkipAsRoot runs this case as nobody.
  if (test::running_as_root()) GTEST_SKIP() << "root writes every file";
  test::TempDir dir;
  const fs::path path = dir.write("build.lock", "");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto waited = lock_file(path);
  ASSERT_TRUE(waited) << error_chain(waited.error());
  EXPECT_FALSE(free_to_take(path));
  *waited = FileLock();
  auto taken = try_lock_file(path, true);
  ASSERT_TRUE(taken) << error_chain(taken.error());
  ASSERT_TRUE(taken->has_value());
  EXPECT_FALSE(free_to_take(path));

#ifndef _WIN32  // a file's attributes cannot keep its reader out there
  fs::permissions(path, fs::perms::none);
  auto closed = try_lock_file(path, true);
  ASSERT_FALSE(closed);
  EXPECT_EQ(error_chain(closed.error()), "не удалось заблокировать файл " + path.string() + ": Permission denied");
#endif
}

}  // namespace
}  // namespace arvolet::platform
