// The path rule for relative paths that come from outside (packs, runtime
// manifests) before they are joined to a folder of ours.
#pragma once

#include <filesystem>
#include <string>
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

// The components of a path split at "/" and "\", with empty and "."
// components dropped. Views into `path`. Pure; any thread.
std::vector<std::string_view> path_components(std::string_view path);

// The components of `path` (path_components) joined by "/": the one
// spelling of each place, "mods\a.jar" and "mods//./a.jar" both
// "mods/a.jar". Pure; any thread.
std::string joined_components(std::string_view path);

// True when Windows takes `name` for a device and creates no file of it:
// CON, PRN, AUX, NUL, COM1–COM9 and LPT1–LPT9 (also with ¹ ² ³), in any
// letter case, alone or before an extension ("nul.json"), trailing spaces
// before it included. Pure; any thread.
bool is_windows_device_name(std::string_view name);

// True when `name` can be one file or folder name as written, on Windows
// as on Linux: not empty, not "." or "..", none of / \ < > : " | ? *, no
// control character, no trailing space or dot (Windows drops them, so the
// name would be another) and no device name (is_windows_device_name). A pack
// built on Linux is played on Windows, so both systems hold names to this.
// Pure; any thread.
bool portable_name(std::string_view name);

// is_plain_relative_path, and besides not "." as the first component
// ("./mods/a.jar"). What may be removed below a folder of ours: a name
// Windows cannot hold may still be there. Pure; any thread.
bool plain_pack_path(std::string_view path);

// The pack-path rule, for every relative path a pack, a vendor index or the
// page names inside our folders (library, natives and pack file paths, asset
// names, class-path entries, the panel's paths): plain_pack_path, and every
// component a portable_name. A "." further in is dropped ("mods/./a.jar" is
// "mods/a.jar"). Pure; any thread.
bool pack_path_allowed(std::string_view path);

// `path` in the form Windows compares file names in, computed the same on
// every system: components joined by "/", trailing dots and spaces dropped
// from each, upper-cased one UTF-16 unit at a time (simple_upper_by_unit).
// The system's own table (NTFS keeps a copy on each volume) is the same
// kind of mapping and agrees on the letters in use; platform::name_key
// asks the system itself. Pure; any thread.
std::string windows_name_fold(std::string_view path);

// Fails with "пути «{a}» и «{b}» на Windows называют один и тот же файл
// (регистр букв там не различается)" for the first of `paths` that is
// spelt otherwise than an earlier one (joined_components) but names the same
// file on Windows (windows_name_fold) or on this system (platform::name_key);
// `a` is the earlier. The same path twice is no clash. Pure; any thread.
Result<void> refuse_name_clashes(const std::vector<std::string_view>& paths);

// `folder` joined with the components of `path` ("/" and "\" both separate,
// empty and "." components dropped). The caller has checked `path`. Pure.
std::filesystem::path join_pack_path(const std::filesystem::path& folder, std::string_view path);

// `folder` joined with `path` when pack_path_allowed holds; otherwise
// "недопустимый путь в сборке: {}" with `path` as given. Pure; any thread.
Result<std::filesystem::path> pack_path_in(const std::filesystem::path& folder, std::string_view path);

}  // namespace arvolet
