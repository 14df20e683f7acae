// The game files of a profile: what of the work folder the players get besides
// the game itself, each hashed and pointed at Modrinth's copy or at the pack's
// own object store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/console.h"
#include "authoring/profile_config.h"
#include "authoring/store.h"
#include "common/error.h"
#include "common/formats/profile_manifest.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// One file of the work folder that the profile's patterns keep.
struct CollectedFile {
  std::string rel;              // below the work folder, "/" between folders
  std::filesystem::path path;   // the file itself
  std::string sha1;             // 40 lowercase hex digits
  std::uint64_t size = 0;
  bool operator==(const CollectedFile&) const = default;
};

// The profile's game files, in walk order. The walk goes depth first through
// `work_dir`, each folder's entries in byte order of their names, so one
// folder gives the same list on every machine. Top-level entries named
// "versions", "libraries", "assets", ".installers", "logs" or "crash-reports"
// are skipped with all they hold; a top-level link is taken as the folder or
// file it names (as the folder scan lists it), hashed and copied through the
// link; links further down are ignored, and so is every file whose name ends
// in ".part" (an unfinished download or copy). A regular file is kept when
// `include` matches its path and `exclude` does not; kept files are hashed (up
// to eight at once on the blocking pool, with results as if one after the
// other). With `use_modrinth` and at least one candidate
// (select_modrinth_candidates), the files are looked up on Modrinth: on
// success "Modrinth: найдено {found} из {candidates} модов/паков" goes to
// console.out; on failure "Modrinth недоступен ({error chain}), все файлы
// пойдут на хостинг" goes to console.err and every file is served by the pack.
// A file Modrinth knows gets Modrinth's URL; every other file is registered
// (register_object) and, with output.objects_dir set, each distinct object is
// placed from its first file (place_object, up to eight at once, its copy
// counted in new_bytes). Each file joins the first optional group whose `files`
// match it and is `once` when `once` matches; for a group no file joined,
// "  внимание: в опциональную группу «{id}» не попал ни один файл" goes to
// console.err. Fails with "неверный шаблон «{}»" (compile_globs, sets compiled
// include, exclude, once, then each group); before anything is hashed, with
// "«{path}»: такого имени не может быть у файла на Windows (…) — переименуй
// его" for the first kept file with a component portable_name refuses, and
// with refuse_name_clashes's error for two kept files that are one file on
// Windows ("mods/A.jar", "mods/a.jar"); with the system's message alone
// when a folder cannot be read or a file hashed or measured, and with
// place_object's errors (the first in the files' order). Blocks for the walk and the Modrinth requests; the
// build's task.
Result<std::vector<GameFile>> collect_game_files(const std::filesystem::path& work_dir,
                                                 const ProfileConfig& config, BuildOutput& output,
                                                 const net::HttpClient& http, bool use_modrinth,
                                                 Console console,
                                                 const net::Endpoints& endpoints = net::endpoints());

// The SHA-1 of every file whose path ends in ".jar" or ".zip" (exactly, case
// included), in the files' order, repeats kept: what Modrinth may know. Pure.
std::vector<std::string> select_modrinth_candidates(const std::vector<CollectedFile>& files);

}  // namespace arvolet
