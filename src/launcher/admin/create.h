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

}  // namespace arvolet
