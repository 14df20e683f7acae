#include "launcher/launch/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "common/files.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

StagedFile::StagedFile(fs::path destination, fs::path temporary)
    : destination_(std::move(destination)), temporary_(std::move(temporary)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      out_(std::move(other.out_)),
      committed_(other.committed_) {
  other.committed_ = true;  // the moved-from object owns no file any more
}

StagedFile::~StagedFile() {
  if (committed_) return;
  out_.reset();
  std::error_code ignored;
  fs::remove(temporary_, ignored);
}

Result<StagedFile> StagedFile::create(const fs::path& destination) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0;; ++attempt) {
    fs::path temporary = destination;
    temporary += ".~" + std::to_string(rng() % 1000000000) + ".tmp";
    // An entry of that name from the archive itself must not be truncated.
    auto there = platform::entry_kind(temporary);
    if ((!there || *there != platform::EntryKind::Missing) && attempt < 8) continue;
    StagedFile file(destination, std::move(temporary));
    errno = 0;
    file.out_ = open_file(file.temporary_, OpenFor::Writing);
    if (!file.out_) {
      Error error = errno_error();
      file.committed_ = true;  // nothing was created
      return error;
    }
    return file;
  }
}

Result<void> StagedFile::write(std::string_view bytes) {
  errno = 0;
  if (!out_ || std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) != bytes.size()) return errno_error();
  return ok();
}

Result<void> StagedFile::commit() {
  errno = 0;
  std::FILE* out = out_.release();
  if (out == nullptr || std::fclose(out) != 0) return errno_error();
  if (std::error_code ec = platform::replace_file(temporary_, destination_, false); ec) return io_error(ec);
  committed_ = true;
  return ok();
}

}  // namespace arvolet
