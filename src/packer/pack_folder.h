// The pieces of `packer build` around the build core: the console tool's
// profile-id rule, the files of the output folder (manifests and the index,
// written whole through a rename), the removal of what a new index no longer
// names, and the sizes of the closing summary.
//
// All blocking, on the build's own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "authoring/profile_config.h"
#include "authoring/store.h"
#include "common/error.h"
#include "common/formats/pack_index.h"

namespace arvolet::packer {

// True when `id` is non-empty and made only of a-z, 0-9, "-" and "_". Pure.
bool is_packer_profile_id(std::string_view id);

// The run's profile ids, checked in configuration order: the first profile
// whose id breaks the rule fails with "id профиля «{}»: можно только a-z, 0-9,
// - и _", the first repeated one with "id профиля «{}» встречается дважды".
// Pure.
Result<std::set<std::string>> check_profile_ids(const std::vector<ProfileConfig>& profiles);

// The ids that the index already in the output folder lists, or none when
// there is no readable index there. Never fails.
std::optional<std::set<std::string>> previous_profile_ids(const std::filesystem::path& index_path);

// `index` in the file form (two spaces, no final line break). Pure.
std::string index_file_text(const PackIndex& index);

// One file of the output folder and its new content.
struct OutputFile {
  std::filesystem::path path;
  std::string bytes;
};

// Replaces `files` in their order, so that a reader of the folder sees the
// last good build until the last of them is in place: every file is first
// written whole and synced under a temporary name beside its place, and only
// then are they renamed into place one after the other. A failure leaves
// the folder as it was: a write fails before anything moved, and a rename
// that fails puts back what the files renamed before it replaced (or removes
// them where nothing was there). Fails with "не удалось записать {path}" over
// the system's message.
Result<void> replace_in_order(const std::vector<OutputFile>& files);

// Deletes from `profiles_dir` the "<id>.json" files whose id `previous` listed
// and `current` does not. Everything else stays: files that no index of ours
// named, other extensions, ".json" itself, and all of them when there was no
// readable earlier index (`previous` none). Fails with the system's message on
// a listing, reading or deletion error.
Result<void> remove_stale_manifests(const std::filesystem::path& profiles_dir, const std::set<std::string>& current,
                                    const std::optional<std::set<std::string>>& previous);

// What clean_objects removed.
struct Removed {
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
};

// Deletes every object file of ours that `keep` does not name: regular files
// at least one folder below `objects_dir` whose name is 40 hex digits,
// optionally followed by ".tmp-<digits>" or ".part" (copies that a killed
// run left). Other files (an author's notes, a `.git`) and symbolic links
// stay; files directly in `objects_dir` are never looked at. Then removes
// the direct subfolders that are left empty. Fails with the system's message
// on any walk, size, deletion or listing error (the counts are dropped).
// Each file is removed through the open folder that holds it, so a folder
// swapped for a link meanwhile is never deleted through.
Result<Removed> clean_objects(const std::filesystem::path& objects_dir,
                              const std::map<std::string, StoredObject>& keep);

// `bytes` in MiB with one decimal (an exact half to the even digit) and " МБ":
// 0 → "0.0 МБ", 1.5 MiB → "1.5 МБ". Pure.
std::string format_mib(std::uint64_t bytes);

}  // namespace arvolet::packer
