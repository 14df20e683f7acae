// Opening, writing and replacing files on Windows, as common/files.h and the
// Windows platform files do it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "platform/files_windows_seams.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

std::string read_stream(std::FILE* file) {
  std::string all;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) all.append(buffer, n);
  return all;
}

// Every byte value, a "\r\n", a ^Z and a NUL: text mode would change some.
std::string binary_bytes() {
  std::string bytes = "line\r\nend\n\x1a\0tail";
  bytes.push_back('\0');
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

TEST(FilesWindows, WideNamesAndBinaryBytesRoundTrip) {
  test::TempDir dir;
  const fs::path folder = dir.path() / utf8_path("сборка «тест» ✓");
  ASSERT_TRUE(fs::create_directory(folder));
  const fs::path file = folder / utf8_path("настройки.json");
  const std::string bytes = binary_bytes();
  auto written = write_file_atomic(file, bytes);
  ASSERT_TRUE(written) << error_chain(written.error());
  auto read = read_file(file);
  ASSERT_TRUE(read) << error_chain(read.error());
  EXPECT_EQ(*read, bytes);

  FileHandle in = open_file(file, OpenFor::Reading);
  ASSERT_TRUE(in);
  EXPECT_EQ(read_stream(in.get()), bytes);

  auto listed = platform::list_folder(folder);
  ASSERT_TRUE(listed) << error_chain(listed.error());
  ASSERT_EQ(listed->size(), 1u);  // no temporary file left beside it
  EXPECT_EQ(path_utf8(listed->front().path.filename()), "настройки.json");
}

TEST(FilesWindows, EachWayOfOpeningDoesWhatItSays) {
  test::TempDir dir;
  const fs::path file = dir.path() / utf8_path("файл");
  {
    FileHandle missing = open_file(file, OpenFor::Reading);
    EXPECT_FALSE(missing);
    EXPECT_EQ(errno, ENOENT);
  }
  {
    FileHandle made = open_file(file, OpenFor::CreatingNew);
    ASSERT_TRUE(made);
    std::fputs("a longer first text", made.get());
  }
  {
    FileHandle again = open_file(file, OpenFor::CreatingNew);
    EXPECT_FALSE(again);
    EXPECT_EQ(errno, EEXIST);
  }
  {
    FileHandle over = open_file(file, OpenFor::Writing);  // truncates
    ASSERT_TRUE(over);
    std::fputs("short", over.get());
  }
  EXPECT_EQ(test::read_file(file), "short");
  // A hidden file is written over too, as on Linux.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  {
    FileHandle hidden = open_file(file, OpenFor::Writing);
    ASSERT_TRUE(hidden) << errno;
    std::fputs("h", hidden.get());
  }
  EXPECT_EQ(test::read_file(file), "h");
}

// Whether this system renames with POSIX semantics (Windows 10 and later),
// which is what lets a file that is open be replaced.
bool has_posix_rename(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  struct {
    DWORD flags;
    HANDLE root;
    DWORD name_bytes;
    WCHAR name[8];
  } info{0x1 | 0x2, nullptr, 0, L"x"};
  BOOL renamed = SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), &info, sizeof info);
  const DWORD code = GetLastError();
  CloseHandle(h);
  DeleteFileW(probe.c_str());
  return renamed || code != ERROR_INVALID_PARAMETER;
}

// A reader of ours holds the file while another thread saves it: the save
// goes through, and the reader still reads the bytes it opened.
TEST(FilesWindows, AFileOurReaderHoldsIsReplaced) {
  test::TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  ASSERT_TRUE(write_file_atomic(file, "old"));
  FileHandle reader = open_file(file, OpenFor::Reading);
  ASSERT_TRUE(reader);
  auto saved = write_file_atomic(file, "new");
  if (!has_posix_rename(dir.path())) {
    // Such a system refuses to replace any open file: the save fails cleanly.
    ASSERT_FALSE(saved);
    EXPECT_EQ(read_stream(reader.get()), "old");
    reader.reset();
    EXPECT_EQ(test::read_file(file), "old");
    auto listed = platform::list_folder(dir.path());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u) << "no temporary file is left";
    GTEST_SKIP() << "no POSIX rename here (Wine 8 has no FileRenameInfoEx): an open file cannot be replaced";
  }
  ASSERT_TRUE(saved) << error_chain(saved.error());
  EXPECT_EQ(read_stream(reader.get()), "old");
  reader.reset();
  EXPECT_EQ(test::read_file(file), "new");
}

// Another program holds the file without sharing delete access (a scanner
// that does not let go): the save gives up after about a second with the
// system's message, the old file stays and no temporary file is left.
TEST(FilesWindows, AFileHeldWithoutSharingDeleteRefusesTheSaveCleanly) {
  test::TempDir dir;
  const fs::path file = dir.path() / "meta.json";
  ASSERT_TRUE(write_file_atomic(file, "old"));
  HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const DWORD started = GetTickCount();
  auto saved = write_file_atomic(file, "new");
  const DWORD waited = GetTickCount() - started;
  CloseHandle(holder);
  ASSERT_FALSE(saved);
  EXPECT_GE(waited, 900u) << "the rename is tried again for about a second";
  const std::string message = error_chain(saved.error());
  // ERROR_SHARING_VIOLATION; ERROR_ACCESS_DENIED where an open file is never replaced
  EXPECT_TRUE(message.ends_with("(os error 32)") || message.ends_with("(os error 5)")) << message;
  EXPECT_EQ(test::read_file(file), "old");
  auto listed = platform::list_folder(dir.path());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
}

// A file another program holds without sharing: the reader is told so in
// the system's own words (Russian here), not by the C runtime's English
// "Permission denied", into which errno folds it.
TEST(FilesWindows, AFileHeldByAnotherProgramIsNamedInTheSystemsWords) {
  test::TempDir dir;
  const fs::path file = dir.path() / "options.txt";
  ASSERT_TRUE(write_file_atomic(file, "fov:90"));
  HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  auto read = read_file(file);
  const std::error_code held(ERROR_SHARING_VIOLATION, std::system_category());
  CloseHandle(holder);
  ASSERT_FALSE(read);
  EXPECT_EQ(error_chain(read.error()), io_message(held));
  EXPECT_EQ(error_chain(read.error()).find("Permission denied"), std::string::npos);
  // A plain refusal reads as errno says it: that text is as good as the system's.
  errno = ENOENT;
  _doserrno = 0;
  EXPECT_EQ(platform::errno_code(), std::error_code(ENOENT, std::generic_category()));
}

// Empties the seams however a case ends.
struct SeamsReset {
  ~SeamsReset() {
    platform::file_seams::before_retry = nullptr;
    platform::file_seams::flushed = nullptr;
    platform::file_seams::open_moved_error = nullptr;
  }
};

// read_file and sha1_file read this way: a file being read shares delete
// access, so another thread may move it aside (or, with POSIX renames,
// replace it) before the read ends.
TEST(FilesWindows, AFileBeingReadCanBeMovedAside) {
  test::TempDir dir;
  const fs::path file = dir.path() / "mod.jar", aside = dir.path() / "mod.jar.old";
  const std::string bytes(300 * 1024, 'j');
  ASSERT_TRUE(write_file_atomic(file, bytes));
  std::size_t pieces = 0, read = 0;
  DWORD code = ~DWORD{0};
  auto done = read_in_pieces(file, [&](std::string_view piece) {
    if (pieces++ == 0) code = MoveFileExW(file.c_str(), aside.c_str(), 0) ? 0 : GetLastError();
    read += piece.size();
  });
  ASSERT_TRUE(done) << error_chain(done.error());
  EXPECT_EQ(code, 0u) << "the move was refused while the file was read";
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(read, bytes.size());
  EXPECT_TRUE(test::read_file(aside) == bytes) << "the file moved aside is not the one written";
}

// A scanner or an indexer holds a file or folder for a moment, without
// sharing delete access: each rename waits for it to let go. The holder here
// lets go when the first attempt has been refused.
TEST(FilesWindows, RenamesWaitForAHolderToLetGo) {
  SeamsReset reset;
  struct Case {
    const char* what;
    bool folder;  // the held thing is the folder that moves
    std::function<std::error_code(const fs::path& held, const fs::path& dir)> rename;
  };
  const Case cases[] = {
      {"a replace of a closed file", false,
       [](const fs::path& held, const fs::path& dir) {
         std::error_code ec = platform::write_file_synced(dir / "meta.json.tmp", "new");
         return ec ? ec : platform::replace_file(dir / "meta.json.tmp", held, true);
       }},
      {"a replace through a pending file", false,
       [](const fs::path& held, const fs::path&) {
         auto saved = write_file_atomic(held, "new");
         return saved ? std::error_code() : std::make_error_code(std::errc::io_error);
       }},
      {"a folder move", true,
       [](const fs::path& held, const fs::path& dir) { return platform::rename_no_replace(held, dir / "moved"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path held = dir.path() / (c.folder ? "pack" : "meta.json");
    if (c.folder) {
      ASSERT_TRUE(fs::create_directory(held));
      ASSERT_TRUE(write_file_atomic(held / "meta.json", "old"));
    } else {
      ASSERT_TRUE(write_file_atomic(held, "old"));
    }
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    int retries = 0;
    platform::file_seams::before_retry = [&](int) {
      ++retries;
      if (holder != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(holder, INVALID_HANDLE_VALUE));
    };
    const std::error_code ec = c.rename(held, dir.path());
    platform::file_seams::before_retry = nullptr;
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_FALSE(ec) << ec.value();
    EXPECT_EQ(retries, 1) << "the first attempt was not refused, or the second not taken";
    EXPECT_EQ(test::read_file(c.folder ? dir.path() / "moved" / "meta.json" : held), c.folder ? "old" : "new");
  }
}

// A scanner refuses the file being moved for a moment: the next attempt
// opens it again, and the move goes through that handle (by which Windows
// replaces a file our reader holds) and is flushed with it, rather than
// every attempt falling to the classic rename, which refuses such a file.
TEST(FilesWindows, AReplaceOpensWhatItMovesAgainOnTheNextAttempt) {
  SeamsReset reset;
  test::TempDir dir;
  const fs::path target = dir.path() / "meta.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_FALSE(platform::write_file_synced(dir.path() / "meta.json.tmp", "new"));
  FileHandle reader = open_file(target, OpenFor::Reading);
  ASSERT_TRUE(reader);
  std::vector<int> asked;
  platform::file_seams::open_moved_error = [&](int attempt) -> unsigned long {
    asked.push_back(attempt);
    return attempt == 1 ? ERROR_SHARING_VIOLATION : 0;
  };
  // Without POSIX renames (Wine) the reader refuses every move: it lets go
  // before the third attempt.
  platform::file_seams::before_retry = [&](int attempt) {
    if (attempt == 3) reader.reset();
  };
  int flushes = 0;
  platform::file_seams::flushed = [&] { ++flushes; };
  const std::error_code ec = platform::replace_file(dir.path() / "meta.json.tmp", target, true);
  EXPECT_FALSE(ec) << ec.value();
  EXPECT_EQ(asked, (std::vector<int>{1, 2})) << "opened again on the next attempt, and no more once open";
  EXPECT_EQ(flushes, 1) << "flushed through the handle it opened";
  reader.reset();
  EXPECT_EQ(test::read_file(target), "new");
}

// A commit or a replace without sync, as each object copy of a build and each
// download make, never waits for the disk; one with sync flushes the bytes
// and the new name.
TEST(FilesWindows, OnlyASyncedCommitOrReplaceFlushes) {
  SeamsReset reset;
  test::TempDir dir;
  int flushes = 0;
  platform::file_seams::flushed = [&] { ++flushes; };
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "synced" : "not synced");
    flushes = 0;
    auto pending = PendingFile::create(dir.path() / "object");
    ASSERT_TRUE(pending) << error_chain(pending.error());
    std::fputs("bytes", pending->stream());
    auto committed = pending->commit(sync);
    ASSERT_TRUE(committed) << error_chain(committed.error());
    if (sync) EXPECT_GE(flushes, 1);
    else EXPECT_EQ(flushes, 0);
    EXPECT_EQ(test::read_file(dir.path() / "object"), "bytes");

    ASSERT_TRUE(write_file_atomic(dir.path() / "object.part", "replaced"));
    flushes = 0;
    const std::error_code ec = platform::replace_file(dir.path() / "object.part", dir.path() / "object", sync);
    ASSERT_FALSE(ec) << ec.value();
    if (sync) EXPECT_GE(flushes, 1);
    else EXPECT_EQ(flushes, 0);
    EXPECT_EQ(test::read_file(dir.path() / "object"), "replaced");
  }
}

// A second writer of the same file clears what killed writes left, never the
// temporary file of a writer that still runs.
TEST(FilesWindows, ASecondWriterLeavesALiveWritersTemporaryFile) {
  test::TempDir dir;
  const fs::path file = dir.path() / "account.json";
  const fs::path live = dir.path() / "account.json.tmp-123";
  std::FILE* writing = platform::create_temporary(live, FileAccess::OwnerOnly);
  ASSERT_TRUE(writing);
  EXPECT_FALSE(platform::temporary_abandoned(live));
  ASSERT_TRUE(write_file_atomic(file, "second"));
  EXPECT_TRUE(fs::exists(live));

  std::fclose(writing);  // the first writer is gone without renaming
  EXPECT_TRUE(platform::temporary_abandoned(live));
  ASSERT_TRUE(write_file_atomic(file, "third"));
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(test::read_file(file), "third");
}

// What the system says of an error reaches our messages as UTF-8, in the
// user's language (the suite runs Wine with a Russian locale).
TEST(FilesWindows, SystemMessagesAreUtf8) {
  const std::error_code missing(ERROR_FILE_NOT_FOUND, std::system_category());
  const std::string text = platform::error_text(missing);
  ASSERT_FALSE(text.empty());
  EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0),
            0)
      << "not UTF-8: " << text;
  EXPECT_EQ(io_message(missing), text + " (os error 2)");
  if (GetACP() != 1251) GTEST_SKIP() << "not a Russian code page: the message is ASCII either way";
  EXPECT_NE(text.find("Файл"), std::string::npos) << text;
}

}  // namespace
}  // namespace arvolet
