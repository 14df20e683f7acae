// Importing top-level entries of a game folder (mods, config, options.txt…)
// into an administered pack's working folder, each replacing the pack's entry
// of that name, with the entry's default rule.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace arvolet {

// Copies one regular file `from` to `to` (created or truncated). Fails with
// the system's message alone. The import's seam for tests.
using FileCopier = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;

// copy_file_flushed without its byte count. Blocks; any thread.
Result<void> copy_plain_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies each of `names` from `source` into `ws`, in order. First every origin
// must exist (a link counts as what it names) and be apart from the pack's
// folder (the parent of `ws`), neither that folder, nor in it, nor holding
// it, links and ".." resolved; else nothing is touched. Each
// entry is copied whole to "<name>.import.part" beside its target, then the
// old entry is renamed to "<name>.old.part", the copy renamed into place and
// the old one deleted: a failing entry leaves the pack's entry as it was and
// no temporary copy. A file origin (or a link to one) is copied as a file; a
// folder (an origin link followed) is walked with the links below it skipped
// and every folder, empty ones included, created. Stops at the first failure;
// the names before it stay imported. Fails with "нельзя импортировать {}: это
// папка самой сборки" or "нельзя импортировать {}: в ней лежит папка самой
// сборки" (the name) for an origin that is not apart; "не удалось скопировать
// {}" (the name) over the cause; or the system's message alone when the old
// entry cannot be moved aside or deleted. The names must have passed
// admin_import's checks. Blocks: run it on the blocking pool.
Result<void> copy_into_pack(const std::vector<std::string>& names, const std::filesystem::path& ws,
                            const std::filesystem::path& source, const FileCopier& copy_file = copy_plain_file);

// Imports `names` (entries directly inside `source`) into pack `id`: each name
// is checked before anything is copied, copy_into_pack runs on the blocking
// pool, then each name gets its default rule (skip stored as sync), the
// Modrinth origins whose files are gone are dropped and meta.json is written
// once. Fails with read_pack_meta's errors; "нельзя импортировать {}" for the
// first name that is excluded, empty, ".", "..", holds "/" or "\", or holds
// NUL, a control character or ":" (nothing copied); copy_into_pack's errors
// (its refusals of an origin come before any copy; meta.json not written); or save_pack_meta's (the copies stay). Blocks
// until the copy ends; the page's call runs it on a worker thread.
Result<void> admin_import(const std::filesystem::path& data_dir, std::string_view id,
                          const std::filesystem::path& source, std::vector<std::string> names,
                          FileCopier copy_file = copy_plain_file);

}  // namespace arvolet
