// Child processes on Windows: the command line each child parses back, exit
// codes, termination and waking a wait.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_mode.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace arvolet::platform {
namespace {

using test::run_self;

std::vector<std::string> split_fields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : text) {
    if (c == '\x1f') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  return fields;
}

// Each argument reaches the child as it was given, whatever the quoting
// rules of CreateProcessW's command line make of it.
TEST(ChildWindows, ArgumentsArriveAsGiven) {
  const std::vector<std::string> args = {
      "plain",
      "with space",
      "",
      "quote\"inside",
      "\"quoted\"",
      "trailing\\",
      "trailing space\\ ",
      "C:\\Program Files\\Java\\bin\\",
      "a\\\\\"b",
      "\\\\server\\share\\",
      "tab\there",
      "-Dkey=значение с пробелом",
      "C:\\Users\\Иван\\сборка\\packer.json",
  };
  std::vector<std::string> what{"args"};
  what.insert(what.end(), args.begin(), args.end());
  auto run = run_self(what);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(split_fields(run.out), args);
}

TEST(ChildWindows, ExitCodesAsTheChildEnded) {
  struct Row {
    std::string code;
    std::int32_t expected;
  };
  for (const Row& row : {Row{"0", 0}, Row{"3", 3}, Row{"-1073741819", -1073741819}}) {
    EXPECT_EQ(run_self({"exit", row.code}).exit_code, row.expected) << row.code;
  }
  EXPECT_EQ(exit_status_text({ExitStatus::Kind::Code, -1073741819}), "exit code: 0xc0000005");
}

TEST(ChildWindows, TerminateEndsItWithCodeOneAndWakesTheWait) {
  auto spawned = spawn_child(test::self(), {"--child", "sleep"}, std::filesystem::current_path());
  ASSERT_TRUE(spawned) << error_chain(spawned.error());
  WakeEvent wake;
  ASSERT_TRUE(wake.valid());
  wake.set();  // set before the wait: taken once
  EXPECT_EQ(spawned->child->wait_or(wake), Child::Wake::Woken);
  ASSERT_TRUE(spawned->child->terminate());
  EXPECT_EQ(spawned->child->wait_or(wake), Child::Wake::Ended);
  EXPECT_TRUE(spawned->child->terminate()) << "ended already counts as done";
  EXPECT_EQ(spawned->child->exit_code(), 1);
  EXPECT_EQ(test::read_all(spawned->out), "");  // the output closes with it
}

// The game's supervision asks this of its outputs: gone writers show before
// the bytes are read, and a held pipe answers while a read waits on it.
TEST(ChildWindows, PipeTellsAClosedOutputFromOneHeldOpen) {
  auto closed = spawn_child(test::self(), {"--child", "args", "left"}, std::filesystem::current_path());
  ASSERT_TRUE(closed) << error_chain(closed.error());
  EXPECT_EQ(closed->child->exit_code(), 0);
  // Wine lets go of an ended process's handles a moment after its end
  // shows; the supervision asks a second later.
  const DWORD ended = GetTickCount();
  while (!(closed->out.writers_gone() && closed->err.writers_gone()) && GetTickCount() - ended < 10000) Sleep(10);
  EXPECT_TRUE(closed->out.writers_gone());
  EXPECT_TRUE(closed->err.writers_gone());
  EXPECT_EQ(test::read_all(closed->out), "left\x1f");
  EXPECT_TRUE(closed->out.writers_gone());

  auto held = spawn_child(test::self(), {"--child", "sleep"}, std::filesystem::current_path());
  ASSERT_TRUE(held) << error_chain(held.error());
  EXPECT_FALSE(held->out.writers_gone());
  std::string out = "unread";
  std::thread reader([&] { out = test::read_all(held->out); });
  // Asked while the read may wait on the same pipe.
  EXPECT_FALSE(held->out.writers_gone());
  EXPECT_FALSE(held->err.writers_gone());
  ASSERT_TRUE(held->child->terminate());
  reader.join();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(held->out.writers_gone());
}

// A child that keeps its output open and silent does not pin the reader
// once the output is given up: the waiting overlapped read is cancelled, and
// every later read returns at once.
TEST(ChildWindows, ACancelledReadReturnsThoughAWriterHoldsThePipe) {
  auto held = spawn_child(test::self(), {"--child", "sleep"}, std::filesystem::current_path());
  ASSERT_TRUE(held) << error_chain(held.error());
  std::string out = "unread";
  std::thread reader([&] { out = test::read_all(held->out); });
  held->out.cancel();
  reader.join();
  EXPECT_EQ(out, "");
  char buffer[16];
  auto later = held->out.read(buffer, sizeof buffer);
  ASSERT_TRUE(later) << error_chain(later.error());
  EXPECT_EQ(*later, 0u);
  EXPECT_FALSE(held->out.writers_gone());
  ASSERT_TRUE(held->child->terminate());
  EXPECT_EQ(held->child->exit_code(), 1);
}

TEST(ChildWindows, AFailedStartIsReportedAtOnce) {
  auto spawned = spawn_child(std::filesystem::current_path() / "no-such-program.exe", {}, std::filesystem::current_path());
  ASSERT_FALSE(spawned);
  EXPECT_FALSE(error_chain(spawned.error()).empty());
  auto attached = run_attached("no-such-program-anywhere", {}, std::filesystem::current_path());
  EXPECT_FALSE(attached);
}

// The system's text for a file that is no program names it as "%1":
// that is the program's path in the message, never the mark itself.
TEST(ChildWindows, AStartErrorNamesTheProgram) {
  test::TempDir dir;
  const std::filesystem::path fake = dir.write("java.exe", "not a program at all");
  for (bool attached : {false, true}) {
    Result<void> started = ok();
    if (attached) {
      if (auto ran = run_attached(fake, {}, dir.path()); !ran) started = std::move(ran).error();
    } else if (auto spawned = spawn_child(fake, {}, dir.path()); !spawned) {
      started = std::move(spawned).error();
    }
    ASSERT_FALSE(started) << attached;
    const std::string text = error_chain(started.error());
    EXPECT_EQ(text.find("%1"), std::string::npos) << text;
    EXPECT_NE(text.find(path_utf8(fake)), std::string::npos) << text;
  }
}

TEST(ChildWindows, AttachedRunReportsHowItEnded) {
  auto ran = run_attached(test::self(), {"--child", "exit", "7"}, std::filesystem::current_path());
  ASSERT_TRUE(ran) << error_chain(ran.error());
  EXPECT_EQ(exit_status_text(*ran), "exit code: 7");
}

// A named auto-reset event of this process alone.
struct NamedEvent {
  explicit NamedEvent(const std::string& what)
      : name("arvolet-test-" + std::to_string(GetCurrentProcessId()) + "-" + what),
        handle(CreateEventW(nullptr, FALSE, FALSE, utf8_path(name).c_str())) {}
  ~NamedEvent() { CloseHandle(handle); }
  std::string name;
  HANDLE handle;
};

// A stream another thread opens while an installer runs is not the
// installer's: once that thread closes it, the file can be moved at once.
// mingw's streams are inheritable handles, so a child given all of ours
// would hold it until its end.
TEST(ChildWindows, AnAttachedChildHoldsNoneOfOurFiles) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "read.jar", moved = dir.path() / "moved.jar";
  { std::ofstream(file) << "bytes"; }
  NamedEvent started("started"), go("go");
  ASSERT_TRUE(started.handle && go.handle);
  auto reading = std::make_unique<std::ifstream>(file, std::ios::binary);
  ASSERT_TRUE(*reading);
  Result<ExitStatus> ran = Error::msg("not run");
  std::thread installer([&] {
    ran = run_attached(test::self(), {"--child", "rendezvous", started.name, go.name}, std::filesystem::current_path());
  });
  const bool child_runs = WaitForSingleObject(started.handle, 60000) == WAIT_OBJECT_0;
  reading.reset();
  const BOOL moved_now = MoveFileExW(file.c_str(), moved.c_str(), 0);
  const DWORD code = moved_now ? 0 : GetLastError();
  SetEvent(go.handle);
  installer.join();
  ASSERT_TRUE(child_runs) << "the child never started";
  ASSERT_TRUE(ran) << error_chain(ran.error());
  EXPECT_EQ(exit_status_text(*ran), "exit code: 0");
  EXPECT_TRUE(moved_now) << "the move failed while the child ran: error " << code;
}

}  // namespace
}  // namespace arvolet::platform
