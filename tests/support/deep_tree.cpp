#include "support/deep_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "common/error.h"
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

}  // namespace arvolet::test
