// The path rule for relative paths that come from outside (packs, runtime
// manifests) before they are joined to a folder of ours.
#pragma once

#include <string_view>
#include <vector>

namespace arvolet {

// True when `path` is a plain relative path: naming something below the
// folder (not empty, not just "."), not starting at a root ("/" or "\"),
// without a drive prefix ("C:") and without a ".." component. "/" and "\"
// both separate, on every platform, so a text passes or fails the same
// everywhere. Pure; any thread.
bool is_plain_relative_path(std::string_view path);

// The components of a path split at "/" and "\", with empty and "."
// components dropped. Views into `path`. Pure; any thread.
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace arvolet
