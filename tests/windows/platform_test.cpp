// The Windows facts and services of platform.h: the data folder, token
// protection, the program's own command line and environment, file locks
// across processes and replacing the running program.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "child_mode.h"
#include "common/files.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace arvolet::platform {
namespace {

namespace fs = std::filesystem;

TEST(PlatformWindows, FactsOfWindows) {
  auto dir = data_dir();
  ASSERT_TRUE(dir) << error_chain(dir.error());
  const std::string text = path_utf8(*dir);
  EXPECT_TRUE(text.ends_with("AppData\\Roaming\\com.brakmoor.arvolet")) << text;
  EXPECT_EQ(machine().os_name, "windows");
  EXPECT_STREQ(class_path_separator(), ";");
  EXPECT_STREQ(natives_key(), "windows");
  EXPECT_STREQ(runtime_platform_key(), "windows-x64");
  EXPECT_EQ(machine().os_arch, "x86_64");
  EXPECT_EQ(machine().os_version, "10.0");
  EXPECT_EQ(java_program("C:\\rt"), fs::path("C:\\rt\\bin\\java.exe"));
  EXPECT_GT(total_memory_mb(), 0u);
}

TEST(PlatformWindows, SecretsRoundTripForThisUserOnly) {
  auto sealed = protect_secret("токен-123");
  ASSERT_TRUE(sealed) << error_chain(sealed.error());
  EXPECT_TRUE(sealed->starts_with(kProtectedPrefix));
  EXPECT_EQ(sealed->find("токен"), std::string::npos);
  auto opened = unprotect_secret(*sealed);
  ASSERT_TRUE(opened) << error_chain(opened.error());
  EXPECT_EQ(*opened, "токен-123");
  EXPECT_FALSE(unprotect_secret(sealed->substr(0, sealed->size() - 12)));
  EXPECT_FALSE(unprotect_secret("clear-token"));
}

// The program's own arguments and its environment arrive as UTF-8, not in the
// ANSI code page that main's argv and getenv use.
TEST(PlatformWindows, CommandLineAndEnvironmentAreUtf8) {
  const std::vector<std::string> line = command_line();
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(line.front().ends_with("arvolet_windows_tests.exe")) << line.front();

  const std::string path = "C:\\Users\\Иван\\сборка";
  ASSERT_TRUE(SetEnvironmentVariableW(L"ARVOLET_TEST_PATH", L"C:\\Users\\\x0418\x0432\x0430\x043d\\\x0441\x0431\x043e\x0440\x043a\x0430"));
  EXPECT_EQ(environment_variable("ARVOLET_TEST_PATH"), path);
  EXPECT_EQ(test::run_self({"env", "ARVOLET_TEST_PATH"}).out, path);  // a child inherits it as it is
  ASSERT_TRUE(SetEnvironmentVariableW(L"ARVOLET_TEST_PATH", L""));
  EXPECT_EQ(environment_variable("ARVOLET_TEST_PATH"), "");
  ASSERT_TRUE(SetEnvironmentVariableW(L"ARVOLET_TEST_PATH", nullptr));
  EXPECT_EQ(environment_variable("ARVOLET_TEST_PATH"), std::nullopt);
}

// What packer's main hands on: the arguments as UTF-8, where main's own
// argv has them in the ANSI code page (1251 here), which no UTF-8 reader of
// a path may take.
TEST(PlatformWindows, ProgramArgumentsAreUtf8WhereArgvIsNot) {
  const std::string path = "C:\\Users\\Иван\\сборка\\packer.json";
  const std::string out = test::run_self({"main-args", "init", path}).out;
  const std::size_t split = out.find('\x1e');
  ASSERT_NE(split, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, split), "init\x1f" + path + "\x1f");
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "argv is UTF-8 under this code page";
  EXPECT_NE(out.substr(split + 1), "init\x1f" + path + "\x1f") << "argv is in the ANSI code page";
}

TEST(PlatformWindows, ALockKeepsAnotherProcessOutUntilItIsLetGo) {
  test::TempDir dir;
  const fs::path mark = dir.path() / utf8_path("занято.lock");
  auto taken = try_lock_file(mark, true);
  ASSERT_TRUE(taken && taken->has_value());
  EXPECT_EQ(test::run_self({"lock", path_utf8(mark)}).exit_code, 1);
  **taken = FileLock();
  EXPECT_EQ(test::run_self({"lock", path_utf8(mark)}).exit_code, 0);
}

// The waiting form: it makes the file, and a second holder gets the lock
// only once the first lets go.
TEST(PlatformWindows, AWaitingLockTakesItsTurn) {
  test::TempDir dir;
  const fs::path ids = dir.path() / ".ids.lock";
  auto first = lock_file(ids);
  ASSERT_TRUE(first) << error_chain(first.error());
  EXPECT_TRUE(fs::is_regular_file(ids));
  EXPECT_EQ(test::run_self({"lock", path_utf8(ids)}).exit_code, 1);
  std::atomic<bool> second_holds{false};
  std::thread waiter([&] {
    auto second = lock_file(ids);
    EXPECT_TRUE(second) << error_chain(second.error());
    second_holds = true;
  });
  Sleep(100);
  EXPECT_FALSE(second_holds) << "the second waits for the first";
  *first = FileLock();
  waiter.join();
  EXPECT_TRUE(second_holds);
}

// A lock file that may only be read (another user's, or read-only) is locked
// all the same: a lock needs no write access. One that cannot be opened is
// named in the error.
TEST(PlatformWindows, AReadOnlyLockFileIsLockedAndAMissingOneNamed) {
  test::TempDir dir;
  const fs::path mark = dir.write("build.lock", "");
  ASSERT_TRUE(SetFileAttributesW(mark.c_str(), FILE_ATTRIBUTE_READONLY));
  {
    auto taken = try_lock_file(mark, true);
    ASSERT_TRUE(taken) << error_chain(taken.error());
    EXPECT_TRUE(taken->has_value());
    EXPECT_EQ(test::run_self({"lock", path_utf8(mark)}).exit_code, 1);
  }
  SetFileAttributesW(mark.c_str(), FILE_ATTRIBUTE_NORMAL);
  const fs::path missing = dir.path() / "none.lock";
  auto refused = try_lock_file(missing, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "не удалось заблокировать файл " + path_utf8(missing));
}

// A pack folder moved into place never replaces what is there, a folder
// included.
TEST(PlatformWindows, RenameNoReplaceMovesOnlyToAFreeName) {
  test::TempDir dir;
  fs::create_directories(dir.path() / ".creating-1");
  fs::create_directories(dir.path() / "taken");
  const fs::path file = dir.write("file", "f");
  EXPECT_EQ(rename_no_replace(dir.path() / ".creating-1", dir.path() / "taken"), std::errc::file_exists);
  EXPECT_EQ(rename_no_replace(dir.path() / ".creating-1", file), std::errc::file_exists);
  EXPECT_EQ(test::read_file(file), "f");
  EXPECT_FALSE(rename_no_replace(dir.path() / ".creating-1", dir.path() / utf8_path("сборка")));
  EXPECT_TRUE(fs::is_directory(dir.path() / utf8_path("сборка")));
  EXPECT_FALSE(fs::exists(dir.path() / ".creating-1"));
}

TEST(PlatformWindows, InstallExecutableReplacesTheProgramWhileItRuns) {
  test::TempDir dir;
  const fs::path target = dir.write("brakmoorarvolet.exe", "old program");
  const fs::path staged = dir.write("brakmoorarvolet.exe.new", "new program");
  // A running program holds its file open without sharing write access.
  HANDLE running = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  auto installed = install_executable(staged, target);
  CloseHandle(running);
  ASSERT_TRUE(installed) << error_chain(installed.error());
  EXPECT_EQ(test::read_file(target), "new program");
  EXPECT_FALSE(fs::exists(staged));
}

}  // namespace
}  // namespace arvolet::platform
