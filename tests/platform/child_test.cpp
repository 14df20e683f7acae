#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// Tells an output whose writers are all gone, before it is read out, from
// one that a child of the child still holds open.
TEST(Child, PipeTellsAClosedOutputFromOneHeldOpen) {
  test::TempDir dir;
  auto closed = spawn_child("sh", {"-c", "echo left"}, dir.path());
  ASSERT_TRUE(closed) << error_chain(closed.error());
  EXPECT_EQ(closed->child->exit_code(), 0);
  EXPECT_TRUE(closed->out.writers_gone());
  EXPECT_TRUE(closed->err.writers_gone());
  EXPECT_EQ(read_all(closed->out), "left\n");
  EXPECT_TRUE(closed->out.writers_gone());

  // The holder waits for `go` (a minute at most), so a failed case leaves nothing behind for long.
  const std::string holder = "(i=0; while [ ! -e go ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done; echo late) &";
  auto held = spawn_child("sh", {"-c", holder + " echo early"}, dir.path());
  ASSERT_TRUE(held) << error_chain(held.error());
  struct Go {
    test::TempDir& dir;
    ~Go() { dir.write("go", ""); }
  } go{dir};
  EXPECT_EQ(held->child->exit_code(), 0);
  std::string out;
  std::thread reader([&] { out = read_all(held->out); });
  // Asked while a read may wait on the same pipe.
  EXPECT_FALSE(held->out.writers_gone());
  EXPECT_FALSE(held->err.writers_gone());
  dir.write("go", "");
  reader.join();
  EXPECT_EQ(out, "early\nlate\n");
  EXPECT_TRUE(held->out.writers_gone());
}

// A child that keeps its output open and silent does not pin the reader
// once the output is given up: the waiting read returns, and so does every
// later one, bytes still coming or not.
TEST(Child, ACancelledReadReturnsThoughAWriterHoldsThePipe) {
  test::TempDir dir;
  auto held = spawn_child("sh", {"-c", "echo early; exec sleep 60"}, dir.path());
  ASSERT_TRUE(held) << error_chain(held.error());
  char first[6] = {};
  auto got = held->out.read(first, 5);
  ASSERT_TRUE(got);
  std::thread reader([&] { read_all(held->out); });
  held->out.cancel();
  reader.join();
  char buffer[16];
  auto later = held->out.read(buffer, sizeof buffer);
  ASSERT_TRUE(later);
  EXPECT_EQ(*later, 0u);
  EXPECT_FALSE(held->out.writers_gone());
  ASSERT_TRUE(held->child->terminate());
  EXPECT_EQ(held->child->exit_code(), 1);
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

std::string link_of(const std::string& fd_path) {
  std::error_code ec;
  return std::filesystem::read_symlink(fd_path, ec).string();
}

TEST(Child, AttachedRunSharesOurStreamsAndSession) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "work");
  int stray = ::dup(0);
  ASSERT_GE(stray, 3);
  // The script reports into a file, since its streams are ours.
  auto status = run_attached("sh",
                             {"-c",
                              "links=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$links\" > ../links; "
                              "{ pwd; echo \"$1|$2\"; cut -d' ' -f6 /proc/$$/stat; ls /proc/self/fd; } > ../seen",
                              "sh", "a b", ""},
                             dir / "work");
  ::close(stray);
  ASSERT_TRUE(status) << error_chain(status.error());
  EXPECT_TRUE(status->success());
  EXPECT_EQ(split_lines(dir.read("links")),
            (std::vector<std::string>{link_of("/proc/self/fd/0"), link_of("/proc/self/fd/1"),
                                      link_of("/proc/self/fd/2")}));
  auto lines = split_lines(dir.read("seen"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], (dir / "work").string());
  EXPECT_EQ(lines[1], "a b|");
  EXPECT_EQ(lines[2], std::to_string(::getsid(0)));  // our session, so Ctrl+C reaches it
  // ls sees 0, 1, 2 and the folder it reads, not the stray descriptor.
  std::vector<std::string> fds(lines.begin() + 3, lines.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(Child, AttachedRunReportsHowItEnded) {
  struct Case {
    std::string script;
    ExitStatus::Kind kind;
    int value;
  } cases[] = {
      {"exit 0", ExitStatus::Kind::Code, 0},
      {"exit 3", ExitStatus::Kind::Code, 3},
      {"kill -KILL $$", ExitStatus::Kind::Signal, 9},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto status = run_attached("/bin/sh", {"-c", c.script}, dir.path());
    ASSERT_TRUE(status) << error_chain(status.error());
    EXPECT_EQ(status->kind, c.kind);
    EXPECT_EQ(status->value, c.value);
  }
  auto missing = run_attached("arvolet-no-such-program", {}, dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_chain(missing.error()), "No such file or directory");
  auto no_folder = run_attached("sh", {"-c", "exit 0"}, dir / "none");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(error_chain(no_folder.error()), "No such file or directory");
}

TEST(Child, AttachedRunWaitsForItsOwnPidOnly) {
  test::TempDir dir;
  auto other = spawn_child("sh", {"-c", "exit 4"}, dir.path());
  ASSERT_TRUE(other) << error_chain(other.error());
  WakeEvent never;
  ASSERT_EQ(other->child->wait_or(never), Child::Wake::Ended);
  auto status = run_attached("sh", {"-c", "exit 0"}, dir.path());
  ASSERT_TRUE(status) << error_chain(status.error());
  // The other child, ended before, still has its status to give.
  EXPECT_EQ(other->child->exit_code(), 4);
}

TEST(Child, ExitStatusText) {
  struct Case {
    ExitStatus status;
    const char* text;
  } cases[] = {
      {{ExitStatus::Kind::Code, 3}, "exit code: 3"},
      {{ExitStatus::Kind::Code, 0}, "exit code: 0"},
      {{ExitStatus::Kind::Code, -1073741819}, "exit code: 0xc0000005"},
      {{ExitStatus::Kind::Code, -1}, "exit code: 0xffffffff"},
      {{ExitStatus::Kind::Signal, 9}, "signal: 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.status), c.text);
}

}  // namespace
}  // namespace arvolet::platform
