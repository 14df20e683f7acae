#pragma once
// What of the loaded pack the administration panel shows beside the local packs.

#include <set>
#include <string>
#include <vector>

#include "common/formats/pack_index.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// The ids of the loaded index's profiles; empty when no pack is loaded. Holds
// the loaded-pack lock only while copying. Any thread.
std::set<std::string> published_pack_ids(const AppState& state);

// The loaded index's profiles in index order; empty when no pack is loaded.
// Any thread.
std::vector<ProfileSummary> loaded_profiles(const AppState& state);

}  // namespace arvolet
