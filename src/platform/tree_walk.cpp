// Walks and tree removals over open folders, the same on both systems: the
// system-specific part is OpenFolder itself (tree_linux.cpp, tree_windows.cpp).
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

namespace {

// How many folders of one walk stay open at once. A tree of any depth must
// not run the process out of descriptors (Linux allows 1,024 by default).
constexpr std::size_t kOpenLevels = 16;

// One folder on the way down, with the folders in it still to enter.
struct Level {
  std::optional<OpenFolder> folder;  // closed once kOpenLevels deeper ones are open
  FolderId id;                       // set when it is closed, checked when reopened
  fs::path path;
  std::vector<FolderEntry> to_enter;  // last first
  std::optional<FolderEntry> entry;   // its own entry in the level above; none for the root
};

// Visits the entries of the level's open folder and keeps the folders the
// visitor chose.
Result<void> visit_level(Level& level, const FolderVisitor& visit) {
  auto entries = level.folder->list();
  if (!entries) return std::move(entries).error();
  for (FolderEntry& entry : *entries) {
    auto enter = visit(entry, *level.folder);
    if (!enter) return std::move(enter).error();
    if (*enter && entry.kind == EntryKind::Folder) level.to_enter.push_back(std::move(entry));
  }
  // Taken from the back: entered in the order they were listed.
  std::reverse(level.to_enter.begin(), level.to_enter.end());
  return ok();
}

}  // namespace

Result<void> walk_folder(OpenFolder root, const FolderVisitor& visit, const FolderLeaver& leave) {
  // Depth first from a stack, so a deep tree costs no recursion. The open
  // levels are always the deepest ones: levels[first_open..] hold a folder.
  std::vector<Level> levels;
  levels.push_back(Level{std::move(root), {}, {}, {}, std::nullopt});
  levels.back().path = levels.back().folder->path();
  std::size_t first_open = 0;
  if (auto visited = visit_level(levels.back(), visit); !visited) return visited;

  while (!levels.empty()) {
    const std::size_t top = levels.size() - 1;
    if (!levels[top].to_enter.empty()) {
      FolderEntry next = std::move(levels[top].to_enter.back());
      levels[top].to_enter.pop_back();
      auto entered = levels[top].folder->enter(next.path.filename());
      if (!entered) return std::move(entered).error();
      if (!*entered) {  // no longer a folder of its own
        if (leave) {
          if (auto left = leave(next, *levels[top].folder); !left) return left;
        }
        continue;
      }
      fs::path path = (*entered)->path();
      levels.push_back(Level{std::move(**entered), {}, std::move(path), {}, std::move(next)});
      if (levels.size() - first_open > kOpenLevels) {
        Level& oldest = levels[first_open];
        auto id = oldest.folder->id();
        if (!id) return std::move(id).error();
        oldest.id = *id;
        oldest.folder.reset();
        ++first_open;
      }
      if (auto visited = visit_level(levels.back(), visit); !visited) return visited;
      continue;
    }

    // Everything below this level is done: back up to its parent.
    if (top == 0) return ok();
    Level& up = levels[top - 1];
    if (!up.folder) {
      auto reopened = levels[top].folder->open_parent(up.id, up.path);
      if (!reopened) return std::move(reopened).error();
      up.folder = std::move(*reopened);
      first_open = top - 1;
    }
    if (leave) {
      if (auto left = leave(*levels[top].entry, *up.folder); !left) return left;
    }
    levels.pop_back();
  }
  return ok();
}

Result<void> OpenFolder::remove_tree(const fs::path& name) const {
  auto kind = this->kind(name);
  if (!kind) return std::move(kind).error();
  if (*kind == EntryKind::Missing) return ok();
  if (*kind != EntryKind::Folder) return remove_entry(name);
  auto inner = enter(name);
  if (!inner) return std::move(inner).error();
  if (!*inner) return remove_entry(name);  // no longer a folder of its own
  auto emptied = walk_folder(
      std::move(**inner),
      [](const FolderEntry& entry, const OpenFolder& folder) -> Result<bool> {
        if (entry.kind == EntryKind::Folder) return true;
        if (auto removed = folder.remove_entry(entry.path.filename()); !removed) return std::move(removed).error();
        return false;
      },
      [](const FolderEntry& entry, const OpenFolder& folder) { return folder.remove_entry(entry.path.filename()); });
  if (!emptied) return emptied;
  return remove_entry(name);
}

}  // namespace arvolet::platform
