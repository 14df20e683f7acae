// Choosing the id of a new pack: a slug of its title, made unique against the
// packs on disk and the published profiles, and reserved by creating its
// folder, marked as being created until the creation ends.
#pragma once

#include <filesystem>
#include <functional>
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
// for n = 2, 3, … (exact comparison); a name Windows keeps for a device
// ("con", "nul", "lpt1") counts as taken. Always passes validate_id. Pure.
std::string make_pack_id(std::string_view title, const std::set<std::string>& in_use);

// The file that marks a pack folder as being created: the folder appears
// under its id with it inside, locked right after, and it goes once
// meta.json is written. It lies beside meta.json and ws, so it is never an
// entry of the pack.
inline constexpr std::string_view kCreatingMark = "creating.lock";

// The file under <data>/admin whose lock every reservation and every removal
// of a reserved folder holds while it runs, in every launcher: one at a time,
// so none of them sees a folder change under it. It stays.
inline constexpr std::string_view kIdsLock = ".ids.lock";

// A pack folder this run made, with its id. While this lives and holds its
// lock, the folder is a creation in progress; dropped unfinished (the
// process killed, say), it is an abandoned one that the next reservation
// clears.
struct ReservedPack {
  std::string id;
  std::filesystem::path dir;    // <data>/admin/<id>, just created, holding only the mark
  platform::FileLock creating;  // the lock of dir/kCreatingMark
};

// Picks make_pack_id(title, ids in use) and makes <data>/admin/<id> with its
// mark in it, locked: made aside under a name of its own and moved to the id
// only where nothing is (moving on to the next id while something is), so a
// kill at any moment leaves no folder under an id without its mark. In use:
// the name of every entry under <data>/admin (whether its meta.json reads or
// not; a pack's id is its folder's name) and `published`, except what a
// killed run left: a folder abandoned mid-creation (marked, without
// meta.json, and its mark's lock free: no creation runs in it, in this
// process or another), and the aside folders of a reservation or a removal
// that stopped midway (".creating-" or ".removing-" followed by digits
// alone; a pack named ".creating-copy" is a pack).
// Those are removed here, and their names are free again; an unmarked
// folder under an id is never removed. Holds the kIdsLock lock throughout,
// waiting for it while another reservation or removal runs. The folder is
// the caller's to fill and then to finish or, when the creation fails, to
// remove. Fails with the system's message alone when <data>/admin, the lock,
// the folder or the mark cannot be made, or with "файл {mark} занят" when
// the mark is locked by someone else once in place. Blocking file calls; any
// thread.
Result<ReservedPack> reserve_pack_id(const std::filesystem::path& data_dir, std::string_view title,
                                     const std::set<std::string>& published);

// Ends a creation whose meta.json is written: the lock is let go and the
// mark goes. A mark that cannot be removed stays, harmless beside meta.json.
// Any thread.
void finish_reservation(ReservedPack& reserved);

// Removes the folder of a failed creation: under the kIdsLock lock (waiting
// for it), the mark's lock let go, the folder moved aside at once and
// removed there. A removal that fails or is killed midway leaves either the
// marked folder or an aside one, which the next reservation clears. Fails
// with the system's message alone. Any thread.
Result<void> remove_reservation(ReservedPack& reserved);

// Test seam: `hook` runs at each step of a reservation, a clearing or a
// removal, with the step's name — "waits" (another one holds the ids lock),
// "stage made", "stage marked", "in place" (before the mark's lock),
// "clearing" (an abandoned folder's mark locked), "let go" (a removal's
// mark), "moved aside" — so that a test can kill the process or let another
// one act just then. Empty outside tests. Set it while no reservation or
// removal runs.
void set_reservation_steps(std::function<void(std::string_view step)> hook);

}  // namespace arvolet
