#include "common/tree.h"

#include <memory>
#include <optional>
#include <vector>

namespace arvolet {

namespace {

// A folder still to read, or one to leave, with its open parent.
struct Pending {
  std::shared_ptr<const platform::OpenFolder> parent;
  platform::FolderEntry entry;
  bool leaving = false;
};

}  // namespace

Result<void> walk_tree(const std::filesystem::path& root, const TreeVisitor& visit, const TreeLeaver& leave) {
  auto opened = platform::open_folder(root);
  if (!opened) return std::move(opened).error();
  return walk_tree(std::move(*opened), visit, leave);
}

Result<void> walk_tree(platform::OpenFolder root, const TreeVisitor& visit, const TreeLeaver& leave) {
  // Depth first from a stack, so a deep tree costs no recursion; a folder
  // stays open while something in it is pending, no longer.
  auto folder = std::make_shared<const platform::OpenFolder>(std::move(root));
  std::vector<Pending> pending;
  for (;;) {
    auto entries = folder->list();
    if (!entries) return std::move(entries).error();
    // Pushed in reverse, so the folders are read in the order they were seen.
    std::vector<Pending> inner;
    for (platform::FolderEntry& entry : *entries) {
      if (visit(TreeEntry{entry, *folder}) && entry.kind == platform::EntryKind::Folder) {
        inner.push_back({folder, std::move(entry)});
      }
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back(std::move(*it));
    folder.reset();

    while (!folder && !pending.empty()) {
      Pending next = std::move(pending.back());
      pending.pop_back();
      if (next.leaving) {
        leave(TreeEntry{next.entry, *next.parent});
        continue;
      }
      auto entered = next.parent->enter(next.entry.path.filename());
      if (!entered) return std::move(entered).error();
      if (!*entered) continue;  // no longer a folder of its own
      if (leave) pending.push_back({next.parent, next.entry, true});
      folder = std::make_shared<const platform::OpenFolder>(std::move(**entered));
    }
    if (!folder) return ok();
  }
}

}  // namespace arvolet
