// Walking a folder's tree without ever leaving it: a link inside is listed,
// never entered, on Windows as on Linux (platform::list_folder's kinds).
#pragma once

#include <filesystem>
#include <functional>

#include "common/error.h"
#include "platform/platform.h"

namespace arvolet {

// One entry of a walk, with the folder that holds it, open: the entry is
// examined or removed through `folder` by its name (path.filename()), so
// whatever replaced a folder on the way meanwhile is never gone through.
struct TreeEntry : platform::FolderEntry {
  const platform::OpenFolder& folder;
};

// Sees one entry of a walk; for a folder, answers whether to enter it.
using TreeVisitor = std::function<bool(const TreeEntry& entry)>;

// Sees a folder that the visitor chose to enter once everything in it has
// been visited (nothing was when it could not be entered by then: gone, or
// no longer a folder of its own).
using TreeLeaver = std::function<void(const TreeEntry& entry)>;

// Calls `visit` for every entry below `root`, a folder before what it holds,
// the entries of one folder in no set order, and `leave` (when given) for
// each folder chosen after its contents. `root` itself may be a link to a
// folder, which is followed; no link below it is. Each folder is entered
// from its parent's open folder without following a link, so a folder that
// became a link after it was listed is passed over, not entered. Fails at
// the first folder that cannot be read, or reopened as the folder it was on
// the way back up, with the system's message alone; `visit` has seen what
// came before. Holds a few folders open whatever the depth
// (platform::walk_folder). Blocking; any thread.
Result<void> walk_tree(const std::filesystem::path& root, const TreeVisitor& visit, const TreeLeaver& leave = {});

// The same below a folder already open, which the walk then owns.
Result<void> walk_tree(platform::OpenFolder root, const TreeVisitor& visit, const TreeLeaver& leave = {});

}  // namespace arvolet
