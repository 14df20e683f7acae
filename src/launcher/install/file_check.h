#pragma once
// The per-file rules of a profile install: what one needed file is, whether
// the copy on disk will do, and which files of the game folder no longer
// belong to the profile.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/download/download.h"
#include "common/error.h"
#include "common/formats/profile_manifest.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// How strictly a file on disk is accepted.
enum class CheckMode {
  Exists,  // a regular file is there
  Size,    // its length matches (an expected size of 0 takes any entry)
  Hash,    // Size, then the SHA-1 when one is expected
};

// One file the profile needs.
struct InstallFile {
  DownloadItem item;
  CheckMode mode = CheckMode::Size;
};

// The answer of one check, with its entry handed back.
struct CheckedFile {
  bool present = false;
  InstallFile file;
};

// Whether the file at `file.item.dest` is acceptable under its mode. Never
// fails: an entry that cannot be looked at or read counts as not present.
// Blocks (metadata, hashing); run it on the blocking pool.
CheckedFile check_install_file(InstallFile file);

// The record for a library, natives or extra library file: its URL resolved
// through the pack, destination <data>/libraries/<path>, expected SHA-1 the
// file's sha1 ("" means none: checked and fetched by size alone). Fails with
// resolve_pack_location's error, or "недопустимый путь в сборке: {path}".
// Pure; any thread.
Result<InstallFile> library_install_file(const LoadedPack& pack, const std::filesystem::path& data_dir,
                                         CheckMode vendor_mode, const PathedFile& file);

// True when `file` has no group, or its group is in `selected` (exact). Pure.
bool optional_wanted(const GameFile& file, const std::set<std::string>& selected);

// Deletes, below `game_dir`, the files of groups that are off (unless a
// wanted file has the same path) and every file inside a `strict` folder
// that no wanted file names, then the folders this left empty (the strict
// folder itself stays). Nothing is deleted through a link: a file of a group
// that is off goes only when no component of its path below `game_dir` is a
// link, and a strict folder that is a link or lies behind one is left alone.
// Paths are compared by their components, as the system compares names
// (platform::name_key: letter case counts on Linux, not on Windows). Stops
// at the first failure: "недопустимый путь в сборке: {}",
// "не удалось удалить {path}" over the system's message, or the walk's own
// error. Blocking file-system calls; the install's own thread.
Result<void> remove_stale_files(const std::filesystem::path& game_dir, const ProfileManifest& manifest,
                                const std::set<std::string>& selected);

// Makes each `strict` folder below `game_dir` that is a link (a player's
// shared folder kept elsewhere) a real, empty folder: the folder is made
// under a temporary name beside the link first, through the open parent,
// then takes the link's place; the link itself is removed and what it names
// is left exactly as it was, and a folder that cannot be made (a full disk)
// leaves the link too. A strict folder that lies behind a link is left
// alone. Runs before the file check, so that the check and the downloads
// fill the new folder. Fails with "недопустимый путь в сборке: {}", or
// "не удалось создать папку {path}" / "не удалось удалить {path}" over the
// system's message. Blocking file-system calls; the install's own thread.
Result<void> replace_strict_links(const std::filesystem::path& game_dir, const ProfileManifest& manifest);

}  // namespace arvolet
