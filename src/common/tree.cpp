#include "common/tree.h"

#include <utility>

namespace arvolet {

Result<void> walk_tree(const std::filesystem::path& root, const TreeVisitor& visit, const TreeLeaver& leave) {
  auto opened = platform::open_folder(root);
  if (!opened) return std::move(opened).error();
  return walk_tree(std::move(*opened), visit, leave);
}

Result<void> walk_tree(platform::OpenFolder root, const TreeVisitor& visit, const TreeLeaver& leave) {
  platform::FolderLeaver left;
  if (leave) {
    left = [&](const platform::FolderEntry& entry, const platform::OpenFolder& folder) -> Result<void> {
      leave(TreeEntry{entry, folder});
      return ok();
    };
  }
  return platform::walk_folder(
      std::move(root),
      [&](const platform::FolderEntry& entry, const platform::OpenFolder& folder) -> Result<bool> {
        return visit(TreeEntry{entry, folder});
      },
      left);
}

}  // namespace arvolet
