#include "common/java/runtime_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace arvolet {
namespace {

struct Held {
  std::mutex mu;
  std::condition_variable freed;
  std::set<std::string> folders;
};

Held& held() {
  static Held h;
  return h;
}

std::string folder_key(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(dir, ec);
  if (ec) abs = dir;
  const std::u8string generic = abs.lexically_normal().generic_u8string();
  std::string key(reinterpret_cast<const char*>(generic.data()), generic.size());
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

RuntimeFolderLock::RuntimeFolderLock(RuntimeFolderLock&& other) noexcept : key_(std::exchange(other.key_, {})) {}

RuntimeFolderLock& RuntimeFolderLock::operator=(RuntimeFolderLock&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::exchange(other.key_, {});
  }
  return *this;
}

RuntimeFolderLock::~RuntimeFolderLock() { release(); }

void RuntimeFolderLock::release() {
  if (key_.empty()) return;
  Held& h = held();
  {
    std::lock_guard lock(h.mu);
    h.folders.erase(key_);
  }
  h.freed.notify_all();
  key_.clear();
}

Result<RuntimeFolderLock> lock_runtime_folder(const std::filesystem::path& runtime_dir,
                                              const std::atomic<bool>* cancel) {
  std::string key = folder_key(runtime_dir);
  Held& h = held();
  std::unique_lock lock(h.mu);
  for (;;) {
    if (h.folders.insert(key).second) return RuntimeFolderLock(std::move(key));
    if (cancel && cancel->load()) return Error::cancelled();
    h.freed.wait_for(lock, std::chrono::milliseconds(100));
  }
}

}  // namespace arvolet
