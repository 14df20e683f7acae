// Choosing the id of a new pack: a slug of its title, made unique against the
// packs on disk and the published profiles, and reserved by creating its
// folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/error.h"

namespace arvolet {

// The id for `title` (already trimmed): lower-cased by Unicode's full
// mapping; ASCII letters and digits kept, the 33 lower-case Cyrillic letters
// transliterated ("щ" → "sch", "ъ" and "ь" → nothing), any other character a
// dash, runs of dashes as one; dashes trimmed at both ends, cut to 32
// characters, trailing dashes trimmed again; "pack" when nothing is left.
// The slug itself when `in_use` lacks it, else the first free "{slug}-{n}"
// for n = 2, 3, … (exact comparison). Always passes validate_id. Pure.
std::string make_pack_id(std::string_view title, const std::set<std::string>& in_use);

// A pack folder this run made, with its id.
struct ReservedPack {
  std::string id;
  std::filesystem::path dir;  // <data>/admin/<id>, just created and empty
};

// Picks make_pack_id(title, ids in use) and creates <data>/admin/<id>
// exclusively, moving on to the next id while the folder exists (another
// creation took it in the meantime). In use: the name of every entry under
// <data>/admin (whether its meta.json reads or not; a pack's id is its
// folder's name) and `published`. The folder is the caller's
// to fill and, when the creation fails, to remove: it was made by this call
// alone. Fails with the system's message alone when <data>/admin or the
// folder cannot be created. Blocking file calls; any thread.
Result<ReservedPack> reserve_pack_id(const std::filesystem::path& data_dir, std::string_view title,
                                     const std::set<std::string>& published);

}  // namespace arvolet
