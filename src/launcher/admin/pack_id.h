// Choosing the id of a new pack: a slug of its title, made unique against the
// packs on disk and the published profiles, and reserved by creating its
// folder, marked as being created until the creation ends.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/platform.h"

namespace arvolet {

// The id for `title` (already trimmed): lower-cased by Unicode's full
// mapping; ASCII letters and digits kept, the 33 lower-case Cyrillic letters
// transliterated ("щ" → "sch", "ъ" and "ь" → nothing), any other character a
// dash, runs of dashes as one; dashes trimmed at both ends, cut to 32
// characters, trailing dashes trimmed again; "pack" when nothing is left.
// The slug itself when `in_use` lacks it, else the first free "{slug}-{n}"
// for n = 2, 3, … (exact comparison). Always passes validate_id. Pure.
std::string make_pack_id(std::string_view title, const std::set<std::string>& in_use);

// The file that marks a pack folder as being created: it appears, locked,
// right after the folder and goes once meta.json is written. It lies beside
// meta.json and ws, so it is never an entry of the pack.
inline constexpr std::string_view kCreatingMark = "creating.lock";

// A pack folder this run made, with its id. While this lives and holds its
// lock, the folder is a creation in progress; dropped unfinished (the
// process killed, say), it is an abandoned one that the next reservation
// clears.
struct ReservedPack {
  std::string id;
  std::filesystem::path dir;    // <data>/admin/<id>, just created, holding only the mark
  platform::FileLock creating;  // the lock of dir/kCreatingMark
};

// Picks make_pack_id(title, ids in use) and creates <data>/admin/<id>
// exclusively, moving on to the next id while the folder exists (another
// creation took it in the meantime), then marks it as being created. In use:
// the name of every entry under <data>/admin (whether its meta.json reads or
// not; a pack's id is its folder's name) and `published`, except a folder
// abandoned mid-creation: marked, without meta.json, and its mark's lock free
// (no creation runs in it, in this process or another). Such a folder is
// removed here, and its name is free again; a folder without the mark is
// never removed. The folder is the caller's to fill and then to finish or,
// when the creation fails, to remove. Fails with the system's message alone
// when <data>/admin, the folder or the mark cannot be created. Blocking file
// calls; any thread.
Result<ReservedPack> reserve_pack_id(const std::filesystem::path& data_dir, std::string_view title,
                                     const std::set<std::string>& published);

// Ends a creation whose meta.json is written: the mark goes and the lock is
// let go. A mark that cannot be removed stays, harmless beside meta.json.
// Any thread.
void finish_reservation(ReservedPack& reserved);

// Removes the folder of a failed creation, the mark last, so a removal that
// stops halfway leaves it marked for the next reservation to clear. Fails
// with the system's message alone. Any thread.
Result<void> remove_reservation(ReservedPack& reserved);

}  // namespace arvolet
