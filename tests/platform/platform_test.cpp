#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/environment.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace arvolet::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? test::set_env(name, value) : test::unset_env(name);
  }
  ~ScopedEnv() { old_ ? test::set_env(name_, old_->c_str()) : test::unset_env(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

#ifdef _WIN32
TEST(Platform, DataDirFollowsXdgDataHomeOnlyWhenAbsolute) {
  GTEST_SKIP() << "Windows keeps the data in its roaming application data, with no XDG_DATA_HOME";
}

TEST(Platform, LinuxFacts) { GTEST_SKIP() << "the facts of Linux"; }
#else
TEST(Platform, DataDirFollowsXdgDataHomeOnlyWhenAbsolute) {
  ScopedEnv home("HOME", "/home/player");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/share");
    EXPECT_EQ(data_dir().value(), "/data/share/com.brakmoor.arvolet");
  }
  for (const char* ignored : {"", "relative/share"}) {
    ScopedEnv xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(data_dir().value(), "/home/player/.local/share/com.brakmoor.arvolet") << ignored;
  }
  ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_FALSE(data_dir());
}

TEST(Platform, LinuxFacts) {
  Machine m = machine();
  EXPECT_EQ(m.os_name, "linux");
  EXPECT_EQ(m.os_arch, "x86_64");
  EXPECT_FALSE(m.os_version.empty());
  EXPECT_EQ(java_program("/rt/java-runtime-gamma"), "/rt/java-runtime-gamma/bin/java");
  EXPECT_STREQ(runtime_platform_key(), "linux");
  EXPECT_STREQ(natives_key(), "linux");
  EXPECT_STREQ(class_path_separator(), ":");
  EXPECT_GT(total_memory_mb(), 0u);
}
#endif

}  // namespace
}  // namespace arvolet::platform


namespace arvolet::platform {
namespace {

TEST(Platform, ThreadGetsTheStackItAskedFor) {
  std::size_t stack = 0;
  ASSERT_TRUE(run_on_thread_with_stack(8 * 1024 * 1024, [&] {
#ifdef _WIN32
    // The thread's reserved stack: from its lowest address to its top.
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    stack = static_cast<std::size_t>(high - low);
#else
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
#endif
  }));
  EXPECT_EQ(stack, 8u * 1024 * 1024);
#ifndef _WIN32
  // A size the system refuses is an error, not a crash (Windows rounds any
  // size up instead).
  EXPECT_FALSE(run_on_thread_with_stack(1, [] {}));
#endif
}

TEST(Platform, CommandLineStartsWithTheProgram) {
  std::vector<std::string> args = command_line();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("arvolet_tests"), std::string::npos) << args[0];
}

// A rename that never replaces: not an empty folder, which a plain rename
// on Linux would replace, nor a file.
TEST(Platform, RenameNoReplaceMovesOnlyToAFreeName) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    void (*make)(const fs::path& at);
    bool moves;
    bool link = false;
  } cases[] = {
      {"nothing there", [](const fs::path&) {}, true},
      {"an empty folder", [](const fs::path& at) { fs::create_directory(at); }, false},
      {"a file", [](const fs::path& at) { std::ofstream(at) << "x"; }, false},
      {"a dangling link", [](const fs::path& at) { test::make_link("nowhere", at); }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link && !test::link_rows_run()) continue;
    const fs::path from = dir / "from", to = dir / "to";
    fs::create_directories(from / "inside");
    c.make(to);
    std::error_code ec = rename_no_replace(from, to);
    if (c.moves) {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_TRUE(fs::is_directory(to / "inside"));
      EXPECT_FALSE(fs::exists(from));
    } else {
      EXPECT_EQ(ec, std::errc::file_exists) << ec.message();
      EXPECT_TRUE(fs::is_directory(from / "inside"));
    }
    fs::remove_all(from);
    fs::remove_all(to);
  }
}

// Two names have one key exactly when the file system takes them for one
// file: on Linux the bytes; on Windows letter case does not count, by the
// system's one-to-one table.
TEST(Platform, NameKeysTellNamesApartAsTheFileSystemDoes) {
  struct Pair {
    const char* made;
    const char* asked;
  } pairs[] = {
      {"Client.toml", "client.TOML"}, {"\u0401\u043b\u043a\u0430", "\u0451\u041b\u041a\u0410"},  // Ёлка, ёЛКА
      {"stra\u00dfe", "STRASSE"},       {"same", "same"},
      {"a.jar", "b.jar"},
  };
  for (const Pair& pair : pairs) {
    test::TempDir dir;
    dir.write(pair.made, "x");
    auto kind = entry_kind(dir.path() / utf8_path(pair.asked));
    ASSERT_TRUE(kind);
    EXPECT_EQ(name_key(pair.made) == name_key(pair.asked), *kind == EntryKind::File) << pair.made << " / " << pair.asked;
  }
#ifdef _WIN32
  EXPECT_EQ(name_key("config/Create/client.toml"), name_key("CONFIG/create/CLIENT.toml"));
#else
  EXPECT_NE(name_key("config/Create/client.toml"), name_key("config/create/client.toml"));
#endif
  EXPECT_EQ(name_key("\xff\xfe"), "\xff\xfe");  // not UTF-8: taken as it is
}

}  // namespace
}  // namespace arvolet::platform
