#pragma once
// Loading the pack that the pack URL setting points to, with the kept copy of
// its index (cache/index.json) for when the host cannot be reached.

#include <optional>
#include <string>
#include <string_view>

#include "common/formats/pack_index.h"
#include "common/json/write.h"
#include "launcher/state/app_state.h"

namespace arvolet {

struct PackUrlParts {
  std::string index_url;
  std::string base;  // ends with "/" or is empty
};

// The index URL and the pack base of a trimmed pack URL: backslashes become
// "/"; a URL ending in ".json" is the index itself, anything else is a folder
// that holds "index.json". Pure.
PackUrlParts split_pack_url(std::string_view pack_url);

struct LoadPackResult {
  std::optional<PackIndex> index;
  bool offline = false;
  std::optional<std::string> error;
};

// {index, offline, error}; the index in the compact form of the pack index.
json::Ordered load_pack_result_to_json(const LoadPackResult& r);

// Fetches and reads the index, keeps a copy in cache/index.json and installs
// the pack as the loaded pack; on failure falls back to the copy kept for the
// same pack URL. Never fails: problems are the result's `error`. A failure
// without a usable copy clears a loaded pack of another pack URL; a load whose
// pack URL is no longer the setting's when it ends leaves the loaded pack and
// the copy alone. Blocks on the fetch: call on a worker thread.
LoadPackResult load_pack(AppState& state);

}  // namespace arvolet
