#include "authoring/store.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "common/hash/sha1.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A source file with its SHA-1 and size, as the build hashes it.
struct Source {
  fs::path path;
  std::string sha1;
  std::uint64_t size;
};

Source source(const TempDir& dir, std::string_view rel, std::string_view content) {
  return {dir.write(rel, content), sha1_hex(content), content.size()};
}

// Every file below `dir`, relative, "/" between folders.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(relative_slash_path(dir, e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Store, OneContentUnderTwoPathsIsOneObject) {
  TempDir work, out;
  Source a = source(work, "mods/a.jar", "same bytes");
  Source b = source(work, "config/b.jar", "same bytes");
  Source c = source(work, "c.txt", "other");
  BuildOutput output;
  output.objects_dir = out.path() / "objects";

  auto url_a = store_object(output, a.path, a.sha1, a.size);
  auto url_b = store_object(output, b.path, b.sha1, b.size);
  auto url_c = store_object(output, c.path, c.sha1, c.size);
  ASSERT_TRUE(url_a && url_b && url_c);
  EXPECT_EQ(*url_a, "objects/" + a.sha1.substr(0, 2) + "/" + a.sha1);
  EXPECT_EQ(*url_b, *url_a);

  ASSERT_EQ(output.objects.size(), 2u);
  EXPECT_EQ(output.objects.at(a.sha1), (StoredObject{a.path, a.size}));  // the first path stays
  EXPECT_EQ(output.total_bytes, a.size + c.size);
  EXPECT_EQ(output.new_bytes, a.size + c.size);
  EXPECT_EQ(files_below(output.objects_dir.value()),
            (std::vector<std::string>{a.sha1.substr(0, 2) + "/" + a.sha1, c.sha1.substr(0, 2) + "/" + c.sha1}));
  EXPECT_EQ(test::read_file(output.objects_dir.value() / a.sha1.substr(0, 2) / a.sha1), "same bytes");
  // Ordered by SHA-1.
  EXPECT_EQ(output.objects.begin()->first, std::min(a.sha1, c.sha1));
}

TEST(Store, ExistingTargetOfRightSizeIsTrustedOtherwiseReplaced) {
  TempDir work, out;
  Source s = source(work, "mods/a.jar", "the real content");
  fs::path target = out.path() / s.sha1.substr(0, 2) / s.sha1;
  const struct {
    const char* name;
    std::string before;  // what an earlier run left at the target
    std::string after;
    std::uint64_t new_bytes;
  } cases[] = {
      // Same size: not read, not compared, not copied.
      {"right size", std::string(s.size, 'x'), std::string(s.size, 'x'), 0},
      // A copy cut short by a killed run.
      {"truncated", "the real", "the real content", s.size},
      {"too long", "the real content and more", "the real content", s.size},
  };
  for (const auto& c : cases) {
    fs::create_directories(target.parent_path());
    {
      std::ofstream(target, std::ios::binary | std::ios::trunc) << c.before;
    }
    BuildOutput output;
    output.objects_dir = out.path();
    auto url = store_object(output, s.path, s.sha1, s.size);
    ASSERT_TRUE(url) << c.name << ": " << error_chain(url.error());
    EXPECT_EQ(test::read_file(target), c.after) << c.name;
    EXPECT_EQ(output.new_bytes, c.new_bytes) << c.name;
    EXPECT_EQ(output.total_bytes, s.size) << c.name;
    EXPECT_FALSE(fs::exists(target.string() + ".part")) << c.name;
  }
}

TEST(Store, LeftoverPartIsOverwritten) {
  TempDir work, out;
  Source s = source(work, "a.zip", "zip bytes");
  fs::path part = out.path() / s.sha1.substr(0, 2) / (s.sha1 + ".part");
  fs::create_directories(part.parent_path());
  std::ofstream(part, std::ios::binary) << "a much longer half-written leftover";
  std::ofstream(part.parent_path() / (s.sha1 + ".tmp-123"), std::ios::binary) << "a copy killed midway";
  BuildOutput output;
  output.objects_dir = out.path();
  ASSERT_TRUE(store_object(output, s.path, s.sha1, s.size));
  EXPECT_EQ(files_below(out.path()), (std::vector<std::string>{s.sha1.substr(0, 2) + "/" + s.sha1}));
  EXPECT_EQ(test::read_file(out.path() / s.sha1.substr(0, 2) / s.sha1), "zip bytes");
}

// Two copies of one object at once, as two builds of one folder make them:
// the first is held midway (its source a pipe the test feeds) while the
// other runs to its end. Neither writes into the other's bytes, and the
// first still checks and places the bytes it copied itself.
#ifdef _WIN32
TEST(Store, TwoCopiesOfOneObjectAtOnceEachKeepTheirOwnBytes) { GTEST_SKIP() << "holds a copy midway through a fifo, which Windows has not"; }
#else
TEST(Store, TwoCopiesOfOneObjectAtOnceEachKeepTheirOwnBytes) {
  std::signal(SIGPIPE, SIG_IGN);  // a copy that stops reading fails the test, not the program
  const std::string content = std::string(1024 * 1024, 'a') + "end";
  const std::string sha1 = sha1_hex(content);
  const struct {
    const char* name;
    std::string other;  // what the other copy finds in its source
    bool other_fails;
  } cases[] = {
      {"the other copy ends first", content, false},
      // Its source changed after hashing: it fails and removes its own copy.
      {"the other copy fails first", content + " and more", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work, out;
    const fs::path pipe = work / "held.jar";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto held = std::async(std::launch::async, [&] { return place_object(out.path(), pipe, sha1, content.size()); });
    int feed = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);  // once the held copy opened its source
    ASSERT_GE(feed, 0);
    // Past what the pipe holds, the held copy has read from its source, so
    // its own copy file is open.
    const std::size_t first = std::min(static_cast<std::size_t>(::fcntl(feed, F_GETPIPE_SZ)) + 1, content.size());
    EXPECT_EQ(::write(feed, content.data(), first), static_cast<ssize_t>(first));

    const fs::path other = work.write("other.jar", c.other);
    auto placed = place_object(out.path(), other, sha1, content.size());
    EXPECT_EQ(placed.has_value(), !c.other_fails);

    // No ASSERT until the feed is closed: the held copy would wait for it for ever.
    EXPECT_EQ(::write(feed, content.data() + first, content.size() - first),
              static_cast<ssize_t>(content.size() - first));
    ::close(feed);
    auto held_placed = held.get();
    ASSERT_TRUE(held_placed) << error_chain(held_placed.error());
    EXPECT_EQ(*held_placed, content.size());
    EXPECT_EQ(files_below(out.path()), (std::vector<std::string>{sha1.substr(0, 2) + "/" + sha1}));
    EXPECT_EQ(test::read_file(out.path() / sha1.substr(0, 2) / sha1), content);
  }
}
#endif

TEST(Store, WithoutObjectsFolderNothingIsWritten) {
  TempDir work;
  Source s = source(work, "a.jar", "bytes");
  auto before = files_below(work.path());
  BuildOutput output;
  auto url = store_object(output, s.path, s.sha1, s.size);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "objects/" + s.sha1.substr(0, 2) + "/" + s.sha1);
  EXPECT_EQ(output.total_bytes, s.size);
  EXPECT_EQ(output.new_bytes, 0u);
  EXPECT_EQ(files_below(work.path()), before);
}

TEST(Store, FailedCopyLeavesNothingAtTheRealName) {
  TempDir work, out;
  Source gone = source(work, "mods/gone.jar", "hashed, then removed");
  fs::remove(gone.path);
  // A source that changed after hashing is no good copy either.
  Source grown = source(work, "mods/grown.jar", "short");
  std::ofstream(grown.path, std::ios::app) << " and longer now";
  // Rewritten with the same length, as a running game saves its options.
  Source rewritten = source(work, "options.txt", "fov:70");
  std::ofstream(rewritten.path, std::ios::binary | std::ios::trunc) << "fov:80";
  // Changed past the first pieces the copy reads.
  Source big = source(work, "resourcepacks/big.zip", std::string(600 * 1024, 'a'));
  {
    std::fstream f(big.path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(599 * 1024);
    f << 'b';
  }
  const std::string changed = "файл изменился после подсчёта контрольной суммы: ";
  const struct {
    const Source* source;
    std::string cause;  // the start of the cause
  } cases[] = {
      {&gone, "No such file or directory"},
      {&grown, changed + "ожидалось 5 байт, скопировано 20"},
      {&rewritten, changed + "ожидался SHA-1 " + rewritten.sha1 + ", у скопированного " + sha1_hex("fov:80")},
      {&big, changed + "ожидался SHA-1 " + big.sha1 + ", у скопированного "},
  };
  for (const auto& c : cases) {
    const Source* s = c.source;
    BuildOutput output;
    output.objects_dir = out.path();
    auto url = store_object(output, s->path, s->sha1, s->size);
    ASSERT_FALSE(url) << s->path;
    EXPECT_EQ(url.error().message(), "не удалось скопировать " + s->path.string());
    ASSERT_EQ(url.error().links().size(), 2u);
    EXPECT_TRUE(url.error().links()[1].message.starts_with(c.cause)) << url.error().links()[1].message;
    EXPECT_TRUE(output.objects.contains(s->sha1));  // registered before the copy
    EXPECT_EQ(output.new_bytes, 0u);
    // A later run, the file still changed, must not find the object either.
    EXPECT_FALSE(store_object(output, s->path, s->sha1, s->size)) << s->path;
  }
  EXPECT_EQ(files_below(out.path()), std::vector<std::string>{});
}

TEST(Store, FolderThatCannotBeMadeGivesTheSystemMessage) {
  TempDir work, out;
  Source s = source(work, "a.jar", "bytes");
  out.write("blocker", "a file where the objects folder should be");
  BuildOutput output;
  output.objects_dir = out.path() / "blocker";
  auto url = store_object(output, s.path, s.sha1, s.size);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().links().size(), 1u);
  EXPECT_TRUE(output.objects.contains(s.sha1));
}

TEST(Store, RelativeSlashPath) {
  const fs::path base = "/work/ws";
  const struct {
    fs::path path;
    const char* rel;
  } cases[] = {
      {"/work/ws/options.txt", "options.txt"},
      {"/work/ws/config/mod/a.toml", "config/mod/a.toml"},
      {"/work/ws/a/../b/./c", "a/../b/./c"},
      {"/work/wsx/a", "work/wsx/a"},  // not below the base: the whole path
      {"/elsewhere/x.jar", "elsewhere/x.jar"},
      {"/work/ws", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_slash_path(base, c.path), c.rel) << c.path;
  EXPECT_EQ(relative_slash_path("/work/ws/", "/work/ws/mods/a.jar"), "mods/a.jar");
  EXPECT_EQ(relative_slash_path("ws", "ws/mods/a.jar"), "mods/a.jar");
}

}  // namespace
}  // namespace arvolet
