// Editing an administered pack by hand: saving what the author changed in its
// description and rules (admin_save), and removing a file or folder from its
// working folder (admin_remove). Both read meta.json, change the record in
// memory and write it back whole; neither touches the network.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "launcher/admin/admin_pack.h"

namespace arvolet {

// Deletes what lies at `path`: a folder with everything in it, or a file (a
// link is removed itself, never followed); nothing there is success. Fails
// with the system's message alone; what a folder deletion removed before it
// failed stays removed. Blocking file calls; any thread.
Result<void> remove_path(const std::filesystem::path& path);

// Deletes `path` (relative to the pack's working folder `ws`, "/" and "\"
// both separating) with remove_path, never outside `ws`: a link met on the
// way refuses the removal with "нельзя удалить {}: {} — ссылка" (`path` as
// sent, then the link's path below ws; nothing deleted), while `path` itself
// being a link removes the link. A missing folder or a file on the way means
// nothing is there: success. A path naming a top-level entry first removes
// what an import of that name left ("<name>.old.part", "<name>.import.part"),
// so no later read puts an old copy back. Fails with "недопустимый путь в
// сборке: {}" for a path plain_pack_path refuses (nothing deleted; a name
// that Windows cannot hold may be removed) or the system's message alone.
// Blocking file calls; any thread.
Result<void> remove_in_ws(const std::filesystem::path& ws, std::string_view path);

// Stores the author's edits of the pack `pack.id`: title and description
// trimmed of Unicode white space, server trimmed (none when empty or absent),
// recommendedRamMb as given, the whole rules map; id, minecraft, loader,
// versionId and modrinth stay as stored. Never creates a pack. Fails with
// "недопустимый путь в сборке: {}" for a name that portable_name refuses
// with a rule other than skip (the players would get it, on Windows too),
// with read_pack_meta's errors ("недопустимый id сборки: {}", "нет сборки
// {}" over the system's message, the JSON reader's message) or
// save_pack_meta's;
// meta.json is then unchanged. Any thread; the panel calls it on the main
// thread.
Result<void> admin_save(const std::filesystem::path& data_dir, const AdminPack& pack);

// Deletes `path` (relative to the pack's ws) with remove_in_ws and forgets
// the Modrinth origin of that path and of everything below it; rules and the
// other fields stay. Fails with read_pack_meta's errors, remove_in_ws's
// (meta.json not written), or save_pack_meta's error. Any thread; the panel
// calls it on the main thread.
Result<void> admin_remove(const std::filesystem::path& data_dir, std::string_view id, std::string_view path);

}  // namespace arvolet
