#pragma once
// The natives folder of a version: emptied and refilled from the natives
// archives of the profile's libraries before every launch.

#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "common/formats/profile_manifest.h"
#include "platform/platform.h"

namespace arvolet {

// <data>/versions/<versionId>/natives. Pure.
std::filesystem::path natives_dir(const std::filesystem::path& data_dir, std::string_view version_id);

// True when an archive entry of this name may be unpacked below a folder: not
// empty, no NUL or other control character, no root, drive or ":" in any
// component, and no ".." that climbs above the top ("a/../b" stays inside).
// "/" and "\" both separate. Pure; any thread.
bool is_safe_entry_name(std::string_view name);

// Deletes the natives folder of `manifest`'s version (failures ignored),
// recreates it, and unpacks into it the `natives_key` archive of every
// library that the rules allow on `machine`, in order; a later entry or
// library replaces a file of the same name. Entries under "META-INF/", under
// one of the library's extractExclude prefixes, folder entries and unsafe
// names are skipped. Each file is written under a temporary name and renamed
// when complete. Answers the natives folder.
// Fails with "недопустимый путь в сборке: {}" for a bad archive path,
// "битый архив нативок {}" (the archive's path) over the reader's error for a
// file that is not a readable ZIP archive, and the file system's or the
// reader's error otherwise; files already unpacked stay. Blocks; one call at
// a time per version.
Result<std::filesystem::path> extract_natives(const std::filesystem::path& data_dir, const ProfileManifest& manifest,
                                              const platform::Machine& machine, std::string_view natives_key);

}  // namespace arvolet
