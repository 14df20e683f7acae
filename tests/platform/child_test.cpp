#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace arvolet::platform {
namespace {

using namespace std::chrono_literals;

std::string read_all(PipeReader& reader) {
  std::string all;
  char buffer[4096];
  for (;;) {
    auto got = reader.read(buffer, sizeof buffer);
    if (!got || *got == 0) return all;
    all.append(buffer, *got);
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Child, StartsAloneInItsOwnSessionWithOnlyItsStreams) {
  test::TempDir dir;
  // A descriptor some library left open without close-on-exec.
  int stray = ::dup(0);
  ASSERT_GE(stray, 3);
  auto spawned = spawn_child("sh",
                             {"-c",
                              "echo $$; cut -d' ' -f6 /proc/$$/stat; pwd; cat; echo eof; echo oops >&2; "
                              "ls /proc/self/fd"},
                             dir.path());
  ::close(stray);
  ASSERT_TRUE(spawned) << error_chain(spawned.error());
  std::string out = read_all(spawned->out);
  EXPECT_EQ(read_all(spawned->err), "oops\n");
  EXPECT_EQ(spawned->child->exit_code(), 0);
  auto lines = split_lines(out);
  ASSERT_GE(lines.size(), 5u) << out;
  EXPECT_EQ(lines[0], std::to_string(spawned->child->pid()));
  EXPECT_EQ(lines[1], lines[0]);  // session id = its own pid
  EXPECT_EQ(lines[2], dir.path().string());
  EXPECT_EQ(lines[3], "eof");  // standard input was empty, not ours
  // ls sees 0, 1, 2 and the folder it reads: nothing of the launcher's.
  std::vector<std::string> fds(lines.begin() + 4, lines.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(Child, ExitCodeFollowsHowItEnded) {
  struct Case {
    std::string script;
    bool terminate;
    int code;
  } cases[] = {
      {"exit 0", false, 0},
      {"exit 7", false, 7},
      {"exit 255", false, 255},
      {"kill -TERM $$", false, 128 + 15},
      {"kill -KILL $$", false, 128 + 9},  // not by us: a crash, not a kill
      {"sleep 30", true, 1},
      {"exit 5", true, 5},  // ended before the kill landed
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto spawned = spawn_child("/bin/sh", {"-c", c.script}, dir.path());
    ASSERT_TRUE(spawned) << error_chain(spawned.error());
    if (c.terminate) {
      if (c.code != 1) {
        WakeEvent never;
        ASSERT_EQ(spawned->child->wait_or(never), Child::Wake::Ended);
      }
      EXPECT_TRUE(spawned->child->terminate());
    }
    EXPECT_EQ(spawned->child->exit_code(), c.code);
  }
}

TEST(Child, WaitTakesAPendingWakeOnce) {
  test::TempDir dir;
  auto spawned = spawn_child("sleep", {"30"}, dir.path());
  ASSERT_TRUE(spawned) << error_chain(spawned.error());
  WakeEvent wake;
  ASSERT_TRUE(wake.valid());
  wake.set();
  wake.set();
  EXPECT_EQ(spawned->child->wait_or(wake), Child::Wake::Woken);
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    wake.set();
  });
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(spawned->child->wait_or(wake), Child::Wake::Woken);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 40ms);  // the two early sets counted once
  later.join();
  ASSERT_TRUE(spawned->child->terminate());
  EXPECT_EQ(spawned->child->wait_or(wake), Child::Wake::Ended);
  EXPECT_EQ(spawned->child->exit_code(), 1);
}

TEST(Child, AFailedStartIsReportedAtOnce) {
  test::TempDir dir;
  auto missing = spawn_child(dir / "none", {}, dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_chain(missing.error()), "No such file or directory");
  auto bare = spawn_child("arvolet-no-such-program", {}, dir.path());
  ASSERT_FALSE(bare);
  EXPECT_EQ(error_chain(bare.error()), "No such file or directory");
}

}  // namespace
}  // namespace arvolet::platform
