// Searching Modrinth for mods, resource packs and shader packs that fit an
// administered pack (admin_modrinth_search).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json/dom.h"
#include "common/json/write.h"
#include "common/loader.h"
#include "common/net/endpoints.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// One search hit as the page gets it.
struct ModrinthHit {
  std::string projectId;
  std::string title;
  std::string description;
  std::optional<std::string> iconUrl;  // none for an empty or missing icon
  std::uint64_t downloads = 0;
  bool added = false;  // the pack's modrinth map holds this project
  bool operator==(const ModrinthHit&) const = default;
};

// {projectId, title, description, iconUrl (null when none), downloads,
// added}. Pure.
json::Ordered modrinth_hit_to_json(const ModrinthHit& hit);

// The search's facets as compact JSON: [["project_type:{kind}"],
// ["versions:{minecraft}"]], and for kind "mod" a third group
// ["categories:{name}",…] of modrinth_loaders when there are any. Pure.
std::string modrinth_search_facets(std::string_view kind, std::string_view minecraft, Loader loader);

// The rows of a search reply: each element of its "hits" array (none when
// the reply is no object or "hits" no array) read field by field, a field of
// another kind giving its default; `added` when `added_projects` holds the
// row's projectId. Pure.
std::vector<ModrinthHit> modrinth_hits(const json::Value& reply, const std::set<std::string>& added_projects);

// admin_modrinth_search: reads pack `id`, checks `kind` ("mod",
// "resourcepack" or "shader", exactly), and sends GET {api}/search with
// query (as given), limit 24, index relevance and the facets, form-encoded
// in that order. Fails with read_pack_meta's error; "неизвестный тип";
// "Modrinth недоступен: {message}" (the outermost message alone) when the
// request cannot be sent or is answered 400..599; the body's error unchanged
// or "некорректный JSON: {url}" over the reader's message. Writes nothing.
// Blocks for the request; any thread (a command task).
Result<std::vector<ModrinthHit>> admin_modrinth_search(const AppState& state, std::string_view id,
                                                       std::string_view query, std::string_view kind,
                                                       const net::Endpoints& endpoints = net::endpoints());

}  // namespace arvolet
