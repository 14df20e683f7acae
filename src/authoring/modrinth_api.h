// What every Modrinth request shares: the API's base URL, and the loader
// names Modrinth files a pack's mod loader under.
#pragma once

#include <string>
#include <vector>

#include "common/loader.h"
#include "common/net/endpoints.h"

namespace arvolet {

// The API base: endpoints.modrinth followed by "/v2", no trailing "/";
// request paths ("/search", "/project/{id}", "/version_files") are appended
// to it. Pure; any thread.
std::string modrinth_api_base(const net::Endpoints& endpoints = net::endpoints());

// The Modrinth loader names of `loader`, in order: vanilla none, fabric
// "fabric", quilt "quilt" then "fabric" (Quilt runs Fabric mods), forge
// "forge", neoforge "neoforge". Pure; any thread.
std::vector<std::string> modrinth_loaders(Loader loader);

// The same list as compact JSON text: ["quilt","fabric"], and [] for none.
// Pure; any thread.
std::string modrinth_loaders_json(Loader loader);

}  // namespace arvolet
