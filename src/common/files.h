// Small file helpers shared by every layer: UTF-8 paths, opening a file by
// its path, whole-file reads and writes that replace a file only once the new
// content is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/error.h"

namespace arvolet {

// A path from UTF-8 text, and back (invalid UTF-8 passes through as bytes).
std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);

// The system's message for an I/O error.
std::string io_message(const std::error_code& ec);

// That message as the error alone. Pure; any thread.
Error io_error(const std::error_code& ec);

// The error of the last failed stream or C library call (platform::
// errno_code: errno, EIO when the call left it unset, or the Windows code
// errno would lose), as the system's message alone.
Error errno_error();

// How open_file opens a file; always in binary mode.
enum class OpenFor {
  Reading,      // an existing file
  Writing,      // created, or truncated when it exists
  CreatingNew,  // created; EEXIST when anything is at the path, a dangling link or a folder included
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// A C stream that is closed with its owner.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` as a C stream. A file opened by path with the C library is
// opened here: on Windows by the wide form of the path, since the narrow one
// passes through the ANSI code page and may name another file or none. Child
// processes never inherit the stream. Empty with errno set when the file
// cannot be opened (errno_error() says why). Any thread.
FileHandle open_file(const std::filesystem::path& path, OpenFor how);

// The whole file, read through open_file. Fails with the system's message
// alone.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads the file `path` through open_file from its start to its end and gives
// each piece, in order, to `each` on the calling thread. The file stays open
// only while it is read, and then as open_file opens it: on Windows another
// thread may replace or move it meanwhile. Fails with the system's message
// alone. Blocks; any thread.
Result<void> read_in_pieces(const std::filesystem::path& path, const std::function<void(std::string_view)>& each);

// Who may read a file that write_file_atomic creates.
enum class FileAccess { Default, OwnerOnly };

// A file being written under a temporary name beside `target`
// ("<name>.tmp-<digits>") and renamed over it once whole. The name is this
// writer's alone: created exclusively and never through a link, and held
// while the object lives, so that another writer of `target` removes what a
// killed write left but never a running write's file. Move only; one thread
// uses it at a time.
class PendingFile {
 public:
  // Removes the temporary files of `target` that killed writes left behind,
  // then creates one for this write. OwnerOnly makes it readable by its
  // owner only, from its first byte. Creates no folders. Fails with the
  // system's message alone. Any thread.
  static Result<PendingFile> create(const std::filesystem::path& target, FileAccess access = FileAccess::Default);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  // One never committed is closed and removed; `target` stays as it was.
  ~PendingFile();

  // The stream to write to; null once committed.
  std::FILE* stream() const { return stream_; }

  // Writes `bytes` to the stream and flushes it (with `sync`, on to the
  // disk), so that a full disk shows here, before anything is renamed.
  // Fails with the system's message alone; the write stays uncommitted.
  Result<void> write(std::string_view bytes, bool sync);

  // Flushes the stream (with `sync`, on to the disk, the rename after the
  // bytes), renames the temporary over `target` and closes it; with `sync`
  // the rename itself is made to last too. On failure the temporary is
  // removed and `target` stays as it was. Fails with the system's message
  // alone. Call once.
  Result<void> commit(bool sync);

 private:
  PendingFile(std::filesystem::path target, std::filesystem::path tmp, std::FILE* stream)
      : target_(std::move(target)), tmp_(std::move(tmp)), stream_(stream) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path tmp_;
  std::FILE* stream_ = nullptr;
};

// Writes `bytes` to a temporary name beside `path` ("<name>.tmp-<digits>"),
// flushes it to disk and renames it into place, so a reader sees the old file
// or the new one, never half of one. OwnerOnly creates the file readable by
// its owner only, from its first byte. Removes temporary files of `path` that
// a killed write left behind. Refuses a `path` whose owner may not write it
// (a read-only file stays as it is) with the system's "permission denied".
// Creates no folders. A link at `path` stays: the link's target is written,
// through a temporary beside the target; a link to nothing fails with
// "{path} — ссылка на файл, которого нет". Fails otherwise with the system's
// message alone (the temporary file is removed then). Any thread.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               FileAccess access = FileAccess::Default);

// Sees each piece of bytes a copy reads, in order, on the copying thread.
using CopyObserver = std::function<void(std::string_view piece)>;

// Copies the file `from` to the stream `to` from where it stands and
// flushes the stream from the program's buffers; `to` stays open. Each piece
// read goes to `observer` (when set) before it is written. Gives the number
// of bytes copied. Fails with the system's message alone; `to` may then hold
// part of the bytes. Blocks; any thread.
Result<std::uint64_t> copy_into(const std::filesystem::path& from, std::FILE* to, const CopyObserver& observer = {});

// Copies the file `from` to `to` (created or truncated, never a folder made)
// and flushes the copy from the program's buffers before returning, so that
// a rename of `to` exposes the whole copy to every reader. Not synced to the
// disk (a copy per object of a pack would cost a disk round trip each): after
// a crash of the machine `to` may be short, which size checks catch. Each
// piece read goes to `observer` (when set) before it is written, so a caller
// can hash exactly the bytes it copies without a second read. Gives the
// number of bytes copied. Fails with the system's message alone; `to` may
// then hold part of the bytes (the caller copies to a temporary name).
// Blocks; any thread.
Result<std::uint64_t> copy_file_flushed(const std::filesystem::path& from, const std::filesystem::path& to,
                                        const CopyObserver& observer = {});

}  // namespace arvolet
