#include "support/deep_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "common/files.h"
#include "platform/platform.h"

namespace arvolet::test {

std::filesystem::path make_folder_chain(const std::filesystem::path& top, int depth) {
  auto folder = platform::open_folder(top);
  if (!folder) {
    ADD_FAILURE() << "cannot open " << top << ": " << error_chain(folder.error());
    return top;
  }
  for (int level = 0; level < depth; ++level) {
    auto made = folder->make_folder("d");
    if (!made) {
      ADD_FAILURE() << "level " << level << " below " << top << ": " << error_chain(made.error());
      break;
    }
    auto inner = folder->enter("d");
    if (!inner || !*inner) {
      ADD_FAILURE() << "level " << level << " below " << top << " cannot be entered";
      break;
    }
    *folder = std::move(**inner);
  }
  return folder->path();
}

std::filesystem::path make_deep_tree(const std::filesystem::path& top, const char* file) {
  std::error_code ec;
  std::filesystem::create_directories(top, ec);
  const std::filesystem::path halfway = make_folder_chain(top, kDeepLevels / 2);
  if (auto written = write_file_atomic(halfway / file, "x"); !written)
    ADD_FAILURE() << "cannot write " << file << ": " << error_chain(written.error());
  make_folder_chain(halfway, kDeepLevels - kDeepLevels / 2);
  return halfway / file;
}

}  // namespace arvolet::test
