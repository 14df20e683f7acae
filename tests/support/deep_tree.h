// Trees deeper than a path can name, and a process that may hold only a
// few descriptors, for the cases about walks and removals at any depth.
#pragma once

#include <filesystem>

namespace arvolet::test {

// How deep the deep cases go: 2,000 levels, past what one process may hold
// open by default. 200 on Windows, which has no such limit for handles, and
// where Wine keeps each folder as a Unix path, which 4,096 bytes end near
// 2,000 levels.
#ifdef _WIN32
inline constexpr int kDeepLevels = 200;
#else
inline constexpr int kDeepLevels = 2000;
#endif

// Makes a chain of `depth` folders, each named "d", below the existing
// folder `top`, through open folders one level at a time; the deepest
// folder's path. Fails the running case when one cannot be made.
std::filesystem::path make_folder_chain(const std::filesystem::path& top, int depth);

// Makes `top` and a chain of kDeepLevels folders below it, with the file
// `file` ("x" in it) halfway down; that file's path. Fails the running case
// when something cannot be made.
std::filesystem::path make_deep_tree(const std::filesystem::path& top, const char* file);

// Lowers the number of descriptors this process may open, while it lives,
// to `spare` more than it holds now (Linux: RLIMIT_NOFILE, put back after).
// Windows has no such limit for handles, and nothing changes there. One
// at a time; the test's own thread.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare);
  ~DescriptorLimit();
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  unsigned long long before_ = 0;
  bool lowered_ = false;
};

}  // namespace arvolet::test
