// Paths and entry kinds at the Windows edge, for the *_windows.cpp files
// only: every path a wide call receives passes through long_path.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace arvolet::platform {

// Paths this long or longer are given in the "\\?\" form: 248 is the most a
// folder's own path may hold in the plain form (MAX_PATH less room for an
// 8.3 name), so nothing shorter needs it.
inline constexpr std::size_t kLongPathFrom = MAX_PATH - 12;

// `path` as the wide calls take it. A path whose absolute form (the
// system's own, GetFullPathNameW: the current folder joined, a share's too,
// "/" turned into "\", "." and ".." resolved, and the trailing dots and
// spaces dropped that the plain form drops) has kLongPathFrom characters or
// more is given as that form in the long one, "\\?\C:\…" or, on a share,
// "\\?\UNC\server\…", which takes every name literally and works up to the
// system's 32,767 characters; so both forms name the same entry. A shorter
// path, and one in a form the system takes as written ("\\?\", "\\.\" and
// the object namespace's "\??\"), is given as it is. Any thread.
std::wstring long_path(const std::filesystem::path& path);

// True when `code`, the answer to a call given `given` (what long_path
// made), says that nothing is there. A "path not found" for a path too long
// for its plain form is the length's fault, not a missing entry. Pure.
bool missing_code(DWORD code, const std::wstring& given);

// The kind of an entry from its attributes and its reparse tag (none when
// the tag could not be read). A reparse point is a link when its tag is a
// symbolic link's or a mount point's, and also when its tag is unknown: an
// entry that might be a link is never entered or followed. Pure.
EntryKind kind_of(DWORD attributes, std::optional<DWORD> tag);

}  // namespace arvolet::platform
