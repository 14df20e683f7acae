#include "launcher/admin/modrinth_search.h"

#include <algorithm>

#include "authoring/modrinth_api.h"
#include "common/json/record.h"
#include "common/net/url_encode.h"
#include "launcher/admin/modrinth_project.h"
#include "launcher/admin/pack_store.h"

namespace arvolet {

namespace {

constexpr std::string_view kKinds[] = {"resourcepack", "shader", "mod"};

std::string text_or_empty(const json::Value& object, std::string_view key) {
  const std::string* s = reply_string(object, key);
  return s ? *s : std::string();
}

}  // namespace

json::Ordered modrinth_hit_to_json(const ModrinthHit& hit) {
  json::Ordered out = json::Ordered::object();
  out["projectId"] = hit.projectId;
  out["title"] = hit.title;
  out["description"] = hit.description;
  out["iconUrl"] = hit.iconUrl ? json::Ordered(*hit.iconUrl) : json::Ordered(nullptr);
  out["downloads"] = hit.downloads;
  out["added"] = hit.added;
  return out;
}

std::string modrinth_search_facets(std::string_view kind, std::string_view minecraft, Loader loader) {
  json::Ordered facets = json::Ordered::array();
  facets.push_back({"project_type:" + std::string(kind)});
  facets.push_back({"versions:" + std::string(minecraft)});
  std::vector<std::string> loaders = modrinth_loaders(loader);
  if (kind == "mod" && !loaders.empty()) {
    json::Ordered group = json::Ordered::array();
    for (const std::string& name : loaders) group.push_back("categories:" + name);
    facets.push_back(std::move(group));
  }
  return json::to_compact_text(facets);
}

std::vector<ModrinthHit> modrinth_hits(const json::Value& reply, const std::set<std::string>& added_projects) {
  std::vector<ModrinthHit> rows;
  const json::Value* hits = reply.find("hits");
  if (!hits || hits->kind() != json::Kind::Array) return rows;
  for (const json::Value& hit : hits->items()) {
    ModrinthHit row;
    row.projectId = text_or_empty(hit, "project_id");
    row.title = text_or_empty(hit, "title");
    row.description = text_or_empty(hit, "description");
    const std::string* icon = reply_string(hit, "icon_url");
    if (icon && !icon->empty()) row.iconUrl = *icon;
    row.downloads = reply_count(hit, "downloads");
    row.added = added_projects.contains(row.projectId);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::vector<ModrinthHit>> admin_modrinth_search(const AppState& state, std::string_view id,
                                                       std::string_view query, std::string_view kind,
                                                       const net::Endpoints& endpoints) {
  auto pack = read_pack_meta(state.data_dir(), id);
  if (!pack) return std::move(pack).error();
  if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
    return Error::msg("неизвестный тип");
  }

  net::HttpRequest request;
  request.url = modrinth_api_base(endpoints) + "/search?" +
                net::form_query({{"query", std::string(query)},
                                 {"limit", "24"},
                                 {"index", "relevance"},
                                 {"facets", modrinth_search_facets(kind, pack->minecraft, pack->loader)}});
  auto reply = state.http().send(request);
  if (!reply) return Error::msg("Modrinth недоступен: " + reply.error().message());
  if (reply->status >= 400 && reply->status <= 599) {
    return Error::msg("Modrinth недоступен: " + net::status_error(request.url, reply->status).message());
  }
  if (!reply->body) return std::move(reply->body).error();
  auto parsed = json::parse(*reply->body);
  if (!parsed) return std::move(parsed).error().wrap("некорректный JSON: " + request.url);

  std::set<std::string> added;
  for (const auto& [key, file] : pack->modrinth) added.insert(file.projectId);
  return modrinth_hits(*parsed, added);
}

}  // namespace arvolet
