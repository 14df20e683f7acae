// The path rule for relative paths that come from outside (packs, runtime
// manifests) before they are joined to a folder of ours.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace arvolet {

// True when `text` holds a byte that must never reach a file name from
// outside: NUL or another ASCII control character (0x00-0x1F, 0x7F), which
// the system would cut at or show differently than the checks saw, or ":",
// a drive or an alternate data stream on Windows. Pure; any thread.
bool has_forbidden_path_char(std::string_view text);

// True when `path` is a plain relative path: naming something below the
// folder (not empty, not just "."), not starting at a root ("/" or "\"),
// without a ".." component and without a character that
// has_forbidden_path_char refuses (so no drive prefix "C:" either, nor one
// inside, as in "a/C:/x"). "/" and "\" both separate, on every platform, so
// a text passes or fails the same everywhere. Pure; any thread.
bool is_plain_relative_path(std::string_view path);

// The pack path rule, for every path a pack or a vendor index names inside
// our folders (library, natives and pack file paths, asset names, class-path
// entries): is_plain_relative_path, and besides no leading "." component
// ("./x" is refused, "a/./x" passes). Pure; any thread.
bool pack_path_allowed(std::string_view path);

// The components of a path split at "/" and "\", with empty and "."
// components dropped. Views into `path`. Pure; any thread.
std::vector<std::string_view> path_components(std::string_view path);

// The pack-path rule, for a relative path that comes from a pack or from the
// page: is_plain_relative_path, and besides not "." as the first component
// ("./mods/a.jar"). A "." further in is dropped ("mods/./a.jar" is
// "mods/a.jar"). Pure; any thread.
bool pack_path_allowed(std::string_view path);

// `folder` joined with the components of `path` ("/" and "\" both separate,
// empty and "." components dropped). The caller has checked `path`. Pure.
std::filesystem::path join_pack_path(const std::filesystem::path& folder, std::string_view path);

// `folder` joined with `path` when pack_path_allowed holds; otherwise
// "недопустимый путь в сборке: {}" with `path` as given. Pure; any thread.
Result<std::filesystem::path> pack_path_in(const std::filesystem::path& folder, std::string_view path);

}  // namespace arvolet
