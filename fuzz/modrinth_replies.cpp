// The Modrinth replies as the pack tools decode them: the version-files
// lookup, search hits, a project and a version list. Any bytes either fail to
// read or give rows that keep the decoders' promises: only asked hashes, only
// http(s) file URLs, plain file names.
//
// Input: the first byte picks the reply ('0' lookup, '1' search, '2'
// project, '3' versions, by its value modulo 4), the rest is the body.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/modrinth_lookup.h"
#include "common/hash/sha1.h"
#include "common/json/dom.h"
#include "common/json/record.h"
#include "common/json/write.h"
#include "common/net/fetch.h"
#include "common/pack_path.h"
#include "launcher/admin/modrinth_project.h"
#include "launcher/admin/modrinth_search.h"

namespace {

using arvolet::json::Kind;
using arvolet::json::Value;

void require(bool ok) {
  if (!ok) std::abort();
}

bool plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         !arvolet::has_forbidden_path_char(name) && !name.ends_with(".part");
}

// The hashes asked about: every other key of the reply, so that the reply
// also answers hashes nobody asked for.
void lookup(std::string_view body) {
  std::vector<std::string> batch;
  if (auto doc = arvolet::json::parse(body); doc && doc->kind() == Kind::Object) {
    bool ask = true;
    for (const auto& m : doc->members()) {
      if (ask) batch.push_back(m.key);
      ask = !ask;
    }
  }
  auto found = arvolet::modrinth_version_files_matches(body, batch);
  if (!found) return;
  for (const auto& [hash, url] : *found) {
    require(std::find(batch.begin(), batch.end(), hash) != batch.end());
    require(static_cast<bool>(arvolet::net::require_http_url(url)));
  }
}

void search(std::string_view body) {
  auto doc = arvolet::json::parse(body);
  if (!doc) return;
  std::set<std::string> added{"AANobbMI", ""};
  std::vector<arvolet::ModrinthHit> rows = arvolet::modrinth_hits(*doc, added);
  const Value* hits = doc->find("hits");
  const std::size_t expected = hits && hits->kind() == Kind::Array ? hits->items().size() : 0;
  require(rows.size() == expected);
  arvolet::json::Ordered page = arvolet::json::Ordered::array();
  for (const arvolet::ModrinthHit& row : rows) {
    require(row.added == added.contains(row.projectId));
    require(!row.iconUrl || !row.iconUrl->empty());
    page.push_back(arvolet::modrinth_hit_to_json(row));
  }
  // What the page gets is JSON our reader reads back, one row per hit.
  auto again = arvolet::json::parse(arvolet::json::to_compact_text(page));
  require(again && again->kind() == Kind::Array && again->items().size() == rows.size());
}

void project(std::string_view body) {
  auto doc = arvolet::json::parse(body);
  if (!doc) return;
  auto choice = arvolet::modrinth_project_choice(*doc, "p1");
  if (!choice) return;
  require(choice->folder == "mods" || choice->folder == "resourcepacks" || choice->folder == "shaderpacks");
  require(!choice->icon_url || !choice->icon_url->empty());
}

void versions(std::string_view body) {
  auto list = arvolet::json::parse_as<std::vector<Value>>(body);
  if (!list) return;
  arvolet::ModrinthChoice choice;
  choice.title = "T";
  choice.folder = "mods";
  auto chosen = arvolet::modrinth_version_choice(*list, {"1.20.1", arvolet::Loader::Fabric}, choice);
  if (!chosen) return;
  require(plain_file_name(choice.filename));
  require(choice.key() == "mods/" + choice.filename);
  require(static_cast<bool>(arvolet::net::require_http_url(choice.url)));
  for (const std::string& dep : choice.dependencies) (void)dep.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: lookup(body); break;
    case 1: search(body); break;
    case 2: project(body); break;
    default: versions(body); break;
  }
  return 0;
}
