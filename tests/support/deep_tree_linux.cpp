#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/deep_tree.h"

namespace arvolet::test {

DescriptorLimit::DescriptorLimit(int spare) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    ADD_FAILURE() << "the descriptor limit cannot be read";
    return;
  }
  // A descriptor's number must stay below the limit: counted from the
  // highest one open now.
  long highest = 2;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) highest = std::max(highest, std::stol(name));
  }
  before_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
  lowered_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  if (!lowered_) ADD_FAILURE() << "the descriptor limit cannot be lowered";
}

DescriptorLimit::~DescriptorLimit() {
  if (!lowered_) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(before_);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace arvolet::test
