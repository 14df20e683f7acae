// One task at a time fills a Java runtime folder within the process: a play
// and a loader's pack creation may both need runtime/<component>, and two
// downloads into it would write the same ".part" names.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "common/error.h"

namespace arvolet {

class RuntimeFolderLock;

// Waits until no other holder in this process has `runtime_dir` (one folder
// however it is spelled: the path is made absolute and normal first), then
// holds it until the returned lock goes. A caller fills the folder only while
// it holds it, and looks for the folder's ".installed" marker again once it
// does: whoever held it before may have just finished. While waiting it looks
// at `cancel` (may be null) every 100 ms and fails with Error::cancelled()
// once it is raised. Blocks; any thread; never hold two.
Result<RuntimeFolderLock> lock_runtime_folder(const std::filesystem::path& runtime_dir,
                                              const std::atomic<bool>* cancel = nullptr);

// The hold on one runtime folder; released when it goes. Move-only.
class RuntimeFolderLock {
 public:
  RuntimeFolderLock(RuntimeFolderLock&& other) noexcept;
  RuntimeFolderLock& operator=(RuntimeFolderLock&& other) noexcept;
  RuntimeFolderLock(const RuntimeFolderLock&) = delete;
  RuntimeFolderLock& operator=(const RuntimeFolderLock&) = delete;
  ~RuntimeFolderLock();

 private:
  friend Result<RuntimeFolderLock> lock_runtime_folder(const std::filesystem::path&, const std::atomic<bool>*);
  explicit RuntimeFolderLock(std::string key) : key_(std::move(key)) {}
  void release();
  std::string key_;  // "" once released or moved from
};

}  // namespace arvolet
