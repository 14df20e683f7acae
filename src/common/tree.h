// Walking a folder's tree without ever leaving it: a link inside is listed,
// never entered, on Windows as on Linux (platform::list_folder's kinds).
#pragma once

#include <filesystem>
#include <functional>

#include "common/error.h"
#include "platform/platform.h"

namespace arvolet {

// Sees one entry of a walk; for a folder, answers whether to enter it.
using TreeVisitor = std::function<bool(const platform::FolderEntry& entry)>;

// Calls `visit` for every entry below `root`, a folder before what it holds,
// the entries of one folder in no set order. `root` itself may be a link to
// a folder, which is followed; no link below it is. Fails at the first
// folder that cannot be read, with the system's message alone; `visit` has
// seen what came before. Blocking; any thread.
Result<void> walk_tree(const std::filesystem::path& root, const TreeVisitor& visit);

}  // namespace arvolet
