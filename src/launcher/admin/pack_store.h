// Administered packs on disk: `<data>/admin/<id>/` with meta.json (the
// AdminPack) and the game working folder ws. The folder is always derived
// from the id; the readers do not compare the two.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "launcher/admin/admin_pack.h"

namespace arvolet {

// `<data_dir>/admin/<id>`. Fails with "недопустимый id сборки: {}" when the id
// fails validate_id. Touches no file. Pure; any thread.
Result<std::filesystem::path> admin_pack_dir(const std::filesystem::path& data_dir, std::string_view id);

// The lock of the pack folder `dir` (the same for every spelling of the
// path), for the life of the process: held by a save of meta.json and by the
// two renames that swap an imported entry in. Any thread.
std::mutex& pack_write_lock(const std::filesystem::path& dir);

// The suffix of an entry of ws moved aside while an import swaps its new copy in.
inline constexpr std::string_view kMovedAsideSuffix = ".old.part";
// The suffix of the copy an import makes of an entry before swapping it in.
inline constexpr std::string_view kImportCopySuffix = ".import.part";

// The path of `entry` with `suffix` added to its name (one of the two above).
// Pure; any thread.
inline std::filesystem::path beside(const std::filesystem::path& entry, std::string_view suffix) {
  std::filesystem::path out = entry;
  out += suffix;
  return out;
}

// The pack's meta.json read and parsed, with `id` as its id whatever the
// file names (a folder copied by hand is its own pack). An entry of ws that a
// killed import left moved aside ("<name>.old.part" with nothing at "<name>")
// is first put back under the pack's lock; that step fails silently (a
// removal of the entry takes its aside copy too, so it never comes back).
// Fails with admin_pack_dir's error, with "нет сборки {}" (the id) over
// "{path}" over the system's message when the file cannot be read, and with
// "ошибка в {path}" over the JSON reader's message when it does not parse.
// Any thread.
Result<AdminPack> read_pack_meta(const std::filesystem::path& data_dir, std::string_view id);

// Writes `pack` as the meta.json of the folder of its own id, creating the
// folder: the bytes go to meta.json.tmp, are flushed to the disk and the file
// is renamed onto meta.json. Saves of one pack are serialised within the
// process, so two writers never share the temporary file at once. Fails with
// admin_pack_dir's error, or with the system's message alone (a failed
// rename leaves meta.json.tmp in place). Any thread.
Result<void> save_pack_meta(const std::filesystem::path& data_dir, const AdminPack& pack);

// One pack folder as the list reads it.
struct ListedPack {
  // Its record, with the folder's name as its id; only the id (and as its
  // title) when the record is damaged.
  AdminPack pack;
  // Why its meta.json cannot be read (read_pack_meta's error, naming the
  // file); none when it reads. Such a pack is still the author's local work.
  std::optional<std::string> damaged;
};

// Every pack folder under `<data_dir>/admin/`, each with its folder's name as
// its id, sorted stably by the Unicode lower-cased title in byte order: the
// ones whose meta.json reads, and, marked damaged, the ones whose meta.json
// is missing, unreadable or invalid. Passed over: entries that are no folder,
// folder names that are no valid id, and a folder still being created (its
// creation mark there, no meta.json yet). A missing admin folder lists
// nothing; never fails. Any thread.
std::vector<ListedPack> list_admin_packs(const std::filesystem::path& data_dir);

}  // namespace arvolet
