// Starting a new pack from the administration panel: the Minecraft versions
// the new-pack form offers (admin_versions), and the creation itself
// (admin_create): a fresh id, a Java runtime where the loader's installer
// needs one, the game and its loader installed into the pack's ws, the
// content folders and meta.json.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"
#include "launcher/admin/admin_pack.h"
#include "launcher/admin/admin_progress.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// The ids of the vendor's full releases ("release", exactly), in the list's
// order, at most 80. Fails with the errors of get_json. Blocks on one
// request; call it from a worker thread.
Result<std::vector<std::string>> admin_versions(const net::HttpClient& http, const net::Endpoints& endpoints);

// Creates the pack that `pack` describes and answers its record: id from the
// trimmed title (reserve_pack_id), description "", versionId from the
// installation, no server, no memory, no rules, no Modrinth files. Clears the
// shared cancel flag first, so only a cancel during this creation stops it.
// Reports through `progress` (done and total 0): "Готовлю Java для
// установщика" before the runtime step (Forge and NeoForge only), then
// "Ставлю Minecraft {} и загрузчик". Fails with "Придумай название сборки"
// for a title of white space (nothing touched), and otherwise with the
// errors of reserve_pack_id, prepare_installer_java (Cancelled when the
// runtime download meets the raised flag), install_game, the system's
// message for a content folder, or save_pack_meta's; after the id was
// reserved, every failure first removes the pack's folder (the runtime
// stays). Until meta.json is written the folder is marked as being created
// (reserve_pack_id), so the folder of a creation killed midway is removed by
// a later creation. Blocks for the whole installation; call it from a worker
// thread.
Result<AdminPack> admin_create(AppState& state, const NewPack& pack, const AdminProgress& progress,
                               const net::Endpoints& endpoints);

}  // namespace arvolet
