// Adding a Modrinth project with its required dependencies to an
// administered pack (admin_modrinth_add).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/net/endpoints.h"
#include "launcher/admin/admin_pack.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// Dependencies are followed this many levels below the project asked for.
inline constexpr std::uint32_t kModrinthMaxDepth = 4;

// Adds project `project_id` at `depth` to `pack` (changed in memory only)
// and, depth first, its required dependencies one level deeper each, as if
// one after another: a project deeper than kModrinthMaxDepth is passed over;
// one the pack holds is passed over below depth 0 and replaced at depth 0.
// For each project added: choose_modrinth_file, its file downloaded beside
// its key in the pack's ws and checked (see ModrinthPrefetch), then, for a
// replacement, the project's old files deleted (remove_in_ws) and entries
// dropped, the file moved to ws/<folder>/<name>, its ModrinthFile recorded
// under that key (replacing any entry there), the folder's default rule set
// when the pack has none, and its title appended to `titles`. Lookups and
// downloads of dependencies run ahead of the walk, at most 8 at once; when
// the walk ends, those still running are stopped without waiting for their
// servers, and what the walk never reached is removed. The first failure in walk order ends
// the add and is returned: admin_pack_dir's error, choose_modrinth_file's,
// download_file's, remove_in_ws's ("недопустимый путь в сборке: {}" for a
// recorded key that leaves ws, "нельзя удалить {}: {} — ссылка" for one
// behind a link), or the system's message when the file cannot be
// moved into place (the download then removed). What was added before stays
// in `pack` and in ws. Blocks; any thread (a command task).
Result<void> modrinth_add_project(const AppState& state, const net::Endpoints& endpoints, std::string_view project_id,
                                  AdminPack& pack, std::vector<std::string>& titles, std::uint32_t depth);

// admin_modrinth_add: reads pack `id`, runs modrinth_add_project at depth 0
// and saves the pack whatever that gave. Answers the titles added, in order.
// Fails with read_pack_meta's error, save_pack_meta's (in place of any
// other), or modrinth_add_project's. Blocks; any thread (a command task).
Result<std::vector<std::string>> admin_modrinth_add(const AppState& state, std::string_view id,
                                                    std::string_view project_id,
                                                    const net::Endpoints& endpoints = net::endpoints());

}  // namespace arvolet
