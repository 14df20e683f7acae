#pragma once
// A file written under a temporary name beside its destination and renamed
// onto it only when complete, so a failed write never leaves half a file at
// the real name (and a later launch cannot take it for a good one).

#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "common/files.h"

namespace arvolet {

class StagedFile {
 public:
  // Creates an empty temporary file beside `destination` (whose folder must
  // exist). Fails with the system's message alone. Blocks; any thread.
  static Result<StagedFile> create(const std::filesystem::path& destination);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~StagedFile();

  // Appends `bytes`. Fails with the system's message alone.
  Result<void> write(std::string_view bytes);
  // Closes the file and renames it onto the destination, replacing a file
  // there (on Windows also one that our readers hold open). Not synced to the
  // disk: it is one of many. Fails with the system's message alone; the
  // temporary file is then removed by the destructor.
  Result<void> commit();

 private:
  StagedFile(std::filesystem::path destination, std::filesystem::path temporary);

  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  FileHandle out_;
  bool committed_ = false;
};

}  // namespace arvolet
