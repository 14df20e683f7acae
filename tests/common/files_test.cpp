#include "common/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/temp_dir.h"
#include "support/links.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

[[maybe_unused]] fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

// Another user watching the folder must never find the temporary file open
// to them, not even for the moment between its creation and a chmod.
#ifdef _WIN32
TEST(Files, OwnerOnlyFilesAreNeverWiderThanTheOwner) { GTEST_SKIP() << "Linux's file modes: Windows keeps the data folder's access list"; }
#else
TEST(Files, OwnerOnlyFilesAreNeverWiderThanTheOwner) {
  TempDir dir;
  int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, dir.path().c_str(), IN_CREATE), 0);
  std::atomic<bool> stop{false};
  std::set<unsigned> seen;
  std::thread watcher([&] {
    alignas(inotify_event) char buf[4096];
    while (!stop.load()) {
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      ssize_t n = ::read(in, buf, sizeof buf);
      for (char* at = buf; n > 0 && at < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(at);
        struct stat st {};
        if (e->len > 0 && ::stat((dir.path() / e->name).c_str(), &st) == 0) seen.insert(st.st_mode & 0777);
        at += sizeof(inotify_event) + e->len;
      }
    }
  });
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(write_file_atomic(dir / "account.json", "secret", FileAccess::OwnerOnly));
  stop.store(true);
  watcher.join();
  ::close(in);
  for (unsigned mode : seen) EXPECT_EQ(mode, 0600u) << std::oct << mode;
  EXPECT_EQ(mode_of(dir / "account.json"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(test::read_file(dir / "account.json"), "secret");
}
#endif

// A write killed before its rename leaves its temporary file; the next write
// of that file clears it, but never one that a running write holds.
#ifdef _WIN32
TEST(Files, LeftoversOfKilledWritesGoAtTheNextWrite) { GTEST_SKIP() << "flock of a Linux writer; Windows holds the temporary by its open handle (tests/windows)"; }
#else
TEST(Files, LeftoversOfKilledWritesGoAtTheNextWrite) {
  TempDir dir;
  dir.write("settings.json.tmp-123", std::string(1000, 'k'));
  dir.write("settings.json.tmp-9", "");
  dir.write("settings.json.tmp-held", "not ours");
  dir.write("settings.json.tmp-", "not ours");
  dir.write("other.json.tmp-5", "another file's");
  auto held = dir.write("settings.json.tmp-77", "a write in progress");
  int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  ASSERT_TRUE(write_file_atomic(dir / "settings.json", "{}"));
  ::close(fd);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"settings.json", "settings.json.tmp-77", "settings.json.tmp-held",
                                          "settings.json.tmp-", "other.json.tmp-5"}));
}
#endif

// The rename would replace a read-only file whatever its mode: the owner's
// write bit decides, so this holds for root too.
TEST(Files, ReadOnlyTargetIsKept) {
  TempDir dir;
  auto file = dir.write("settings.json", "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Result<void> r = write_file_atomic(file, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), io_message(std::make_error_code(std::errc::permission_denied)));
  EXPECT_EQ(test::read_file(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // A missing file is simply created.
  ASSERT_TRUE(write_file_atomic(dir / "fresh.json", "x"));
}

// A file kept as a link (a dotfiles folder): the link stays, its target gets
// the new content, through a temporary in the target's folder (a rename
// there is what makes it atomic); a link to nothing is refused, not replaced.
TEST(Files, AFileKeptAsALinkIsWrittenAtItsTarget) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  TempDir dir;
  const fs::path target = dir.write("dotfiles/settings.json", "old");
  fs::create_directories(dir / "data");
  fs::create_symlink(fs::path("..") / "dotfiles" / "settings.json", dir / "data/settings.json");
  fs::create_symlink(dir / "data/settings.json", dir / "data/again.json");  // a link to the link

  ASSERT_TRUE(write_file_atomic(dir / "data/settings.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "data/settings.json"));
  EXPECT_EQ(test::read_file(target), "new");
  ASSERT_TRUE(write_file_atomic(dir / "data/again.json", "newer", FileAccess::OwnerOnly));
  EXPECT_TRUE(fs::is_symlink(dir / "data/again.json"));
  EXPECT_EQ(test::read_file(target), "newer");
  for (const char* folder : {"data", "dotfiles"}) {
    for (const auto& entry : fs::directory_iterator(dir / folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }

  fs::create_symlink(dir / "dotfiles/gone.json", dir / "data/dangling.json");
  Result<void> r = write_file_atomic(dir / "data/dangling.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), path_utf8(dir / "data/dangling.json") + " — ссылка на файл, которого нет");
  EXPECT_TRUE(fs::is_symlink(dir / "data/dangling.json"));
}

// Each way of opening against what is at the path already. No stream is
// inheritable: a child started meanwhile (the game outlives the launcher)
// would keep the file open.
TEST(Files, OpenFileByWhatIsAtThePath) {
  const bool links = test::link_rows_run();
  enum class There { Nothing, File, DanglingLink, Folder };
  struct Case {
    OpenFor how;
    There there;
    int error;          // 0: opened
    const char* after;  // the file's content once closed ("new" is written to a stream opened to write)
  };
  const Case cases[] = {
      {OpenFor::Reading, There::File, 0, "old"},
      {OpenFor::Reading, There::Nothing, ENOENT, nullptr},
      {OpenFor::Writing, There::File, 0, "new"},
      {OpenFor::Writing, There::Nothing, 0, "new"},
      {OpenFor::CreatingNew, There::Nothing, 0, "new"},
      {OpenFor::CreatingNew, There::File, EEXIST, "old"},
      {OpenFor::CreatingNew, There::DanglingLink, EEXIST, nullptr},
      {OpenFor::CreatingNew, There::Folder, EEXIST, nullptr},
  };
  for (const Case& c : cases) {
    if (c.there == There::DanglingLink && !links) continue;
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    TempDir dir;
    const fs::path path = dir / "packer.json";
    if (c.there == There::File) dir.write("packer.json", "old");
    if (c.there == There::DanglingLink) test::make_link(dir / "elsewhere.json", path);
    if (c.there == There::Folder) fs::create_directory(path);
    errno = 0;
    FileHandle file = open_file(path, c.how);
    if (c.error != 0) {
      EXPECT_FALSE(file);
      EXPECT_EQ(errno, c.error);
    } else {
      ASSERT_TRUE(file);
#ifndef _WIN32
      EXPECT_NE(::fcntl(::fileno(file.get()), F_GETFD) & FD_CLOEXEC, 0);
#endif
      if (c.how == OpenFor::Reading) {
        char buf[8] = {};
        EXPECT_EQ(std::fread(buf, 1, sizeof buf, file.get()), 3u);
        EXPECT_STREQ(buf, "old");
      } else {
        EXPECT_EQ(std::fwrite("new", 1, 3, file.get()), 3u);
      }
      file.reset();
    }
    if (c.after) {
      EXPECT_EQ(test::read_file(path), c.after);
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere.json"));
  }
}

}  // namespace
}  // namespace arvolet
