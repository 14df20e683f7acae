#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_utf8(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::string io_message(const std::error_code& ec) {
  return platform::error_text(ec) + " (os error " + std::to_string(ec.value()) + ")";
}

Error io_error(const std::error_code& ec) { return Error::msg(io_message(ec)); }

// The stream library reports failures through errno on both platforms.
Error errno_error() { return Error::msg(io_message(platform::errno_code())); }

Result<std::string> read_file(const fs::path& path) {
  std::string out;
  auto read = read_in_pieces(path, [&](std::string_view piece) { out.append(piece); });
  if (!read) return std::move(read).error();
  return out;
}

Result<void> read_in_pieces(const fs::path& path, const std::function<void(std::string_view)>& each) {
  FileHandle in = open_file(path, OpenFor::Reading);
  if (!in) return errno_error();
  static constexpr std::size_t kPiece = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(buffer.get(), 1, kPiece, in.get());
    if (n < kPiece && std::ferror(in.get())) return errno_error();
    if (n > 0) each(std::string_view(buffer.get(), n));
    if (n < kPiece) return ok();
  }
}

namespace {

constexpr std::string_view kTmpMark = ".tmp-";

std::error_code last_error() { return platform::errno_code(); }

// Temporary files of `path` that a killed write left behind: a write killed
// before its rename would otherwise leave a full copy each time.
void remove_leftovers(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string prefix = path_utf8(path.filename()) + std::string(kTmpMark);
  auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const platform::FolderEntry& entry : *entries) {
    const std::string name = path_utf8(entry.path.filename());
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    if (entry.kind != platform::EntryKind::File || !platform::temporary_abandoned(entry.path)) continue;
    std::error_code ignored;
    fs::remove(entry.path, ignored);
  }
}

// The rename replaces a file whatever its mode; a file its owner made
// read-only must stay as it is.
std::error_code refuse_read_only(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return {};
  if ((st.permissions() & fs::perms::owner_write) == fs::perms::none)
    return std::make_error_code(std::errc::permission_denied);
  return {};
}

// Where a write of `path` lands: a link's target, so that a file kept as a
// link (a dotfiles folder) stays one and gets the new content; `path` itself
// otherwise.
Result<fs::path> written_path(const fs::path& path) {
  auto kind = platform::entry_kind(path);
  if (!kind || *kind != platform::EntryKind::Link) return path;
  auto target = platform::resolved_path(path);
  if (!target) return std::move(target).error();
  // A link to nothing resolves to itself: replacing it would drop the link.
  if (auto there = platform::entry_kind(*target); there && *there == platform::EntryKind::Link) {
    return Error::msg(path_utf8(path) + " — ссылка на файл, которого нет");
  }
  return std::move(*target);
}

}  // namespace

Result<PendingFile> PendingFile::create(const fs::path& target, FileAccess access) {
  remove_leftovers(target);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Another writer's name is never reused, only the unlikely clash retried.
  for (int attempt = 0;; ++attempt) {
    fs::path tmp = target;
    tmp += std::string(kTmpMark) + std::to_string(rng() % 1000000000);
    // Made with its final mode, so no other user can open it in between, and
    // held from before its name appears until it is renamed, so that
    // remove_leftovers in another writer never takes it for a killed one's.
    if (std::FILE* out = platform::create_temporary(tmp, access)) return PendingFile(target, std::move(tmp), out);
    if (errno != EEXIST || attempt == 8) return errno_error();
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)), tmp_(std::move(other.tmp_)), stream_(std::exchange(other.stream_, nullptr)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    tmp_ = std::move(other.tmp_);
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  if (!stream_) return;
  std::fclose(std::exchange(stream_, nullptr));
  std::error_code ignored;
  fs::remove(tmp_, ignored);
}

Result<void> PendingFile::write(std::string_view bytes, bool sync) {
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    return io_error(last_error());
  }
  if (std::fflush(stream_) != 0) return io_error(last_error());
  if (sync && !platform::sync_stream(stream_)) return io_error(last_error());
  return ok();
}

Result<void> PendingFile::commit(bool sync) {
  std::error_code ec;
  if (std::fflush(stream_) != 0) ec = last_error();
  // The rename must not reach the disk before the bytes do.
  if (!ec && sync && !platform::sync_stream(stream_)) ec = last_error();
  if (ec) {
    discard();
    return io_error(ec);
  }
  ec = platform::rename_into_place(std::exchange(stream_, nullptr), tmp_, target_, sync);
  if (ec) return io_error(ec);
  if (sync) platform::sync_folder(target_.parent_path());
  return ok();
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
  auto target = written_path(path);
  if (!target) return std::move(target).error();
  if (std::error_code ro = refuse_read_only(*target)) return io_error(ro);
  auto pending = PendingFile::create(*target, access);
  if (!pending) return std::move(pending).error();
  // On failure the temporary goes with `pending`.
  if (auto written = pending->write(bytes, /*sync=*/true); !written) return written;
  return pending->commit(/*sync=*/true);
}

FileHandle open_file(const fs::path& path, OpenFor how) { return FileHandle(platform::open_stream(path, how)); }

namespace {

Result<std::uint64_t> copy_stream(std::FILE* in, std::FILE* out, const CopyObserver& observer) {
  std::error_code ec;
  std::uint64_t copied = 0;
  static constexpr std::size_t kPiece = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (;;) {
    std::size_t n = std::fread(buffer.get(), 1, kPiece, in);
    if (n > 0 && observer) observer(std::string_view(buffer.get(), n));
    if (n > 0 && std::fwrite(buffer.get(), 1, n, out) != n) {
      ec = last_error();
      break;
    }
    copied += n;
    if (n < kPiece) {
      if (std::ferror(in)) ec = last_error();
      break;
    }
  }
  if (!ec && std::fflush(out) != 0) ec = last_error();
  if (ec) return io_error(ec);
  return copied;
}

}  // namespace

Result<std::uint64_t> copy_into(const fs::path& from, std::FILE* to, const CopyObserver& observer) {
  FileHandle in = open_file(from, OpenFor::Reading);
  if (!in) return errno_error();
  return copy_stream(in.get(), to, observer);
}

Result<std::uint64_t> copy_file_flushed(const fs::path& from, const fs::path& to, const CopyObserver& observer) {
  FileHandle in = open_file(from, OpenFor::Reading);
  if (!in) return errno_error();
  FileHandle out = open_file(to, OpenFor::Writing);
  if (!out) return errno_error();
  auto copied = copy_stream(in.get(), out.get(), observer);
  if (std::fclose(out.release()) != 0 && copied) return errno_error();
  return copied;
}

}  // namespace arvolet
