#include "common/tree.h"

#include <vector>

namespace arvolet {

Result<void> walk_tree(const std::filesystem::path& root, const TreeVisitor& visit) {
  // Depth first from a stack of folders still to read, so a deep tree costs
  // no recursion.
  std::vector<std::filesystem::path> pending{root};
  while (!pending.empty()) {
    std::filesystem::path folder = std::move(pending.back());
    pending.pop_back();
    auto entries = platform::list_folder(folder);
    if (!entries) return std::move(entries).error();
    // Pushed in reverse, so the folders are read in the order they were seen.
    std::vector<std::filesystem::path> inner;
    for (platform::FolderEntry& entry : *entries) {
      if (visit(entry) && entry.kind == platform::EntryKind::Folder) inner.push_back(std::move(entry.path));
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back(std::move(*it));
  }
  return ok();
}

}  // namespace arvolet
