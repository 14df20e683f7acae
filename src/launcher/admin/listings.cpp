#include "launcher/admin/listings.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "common/files.h"
#include "common/text/unicode.h"
#include "launcher/admin/pack_store.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kContentFolders{"mods", "resourcepacks", "shaderpacks"};

}  // namespace

bool prune_modrinth(const fs::path& ws, std::map<std::string, ModrinthFile>& modrinth) {
  bool pruned = false;
  for (auto it = modrinth.begin(); it != modrinth.end();) {
    std::error_code ec;
    bool there = fs::exists(ws / utf8_path(it->first), ec);
    if (!there || ec) {
      it = modrinth.erase(it);
      pruned = true;
    } else {
      ++it;
    }
  }
  return pruned;
}

json::Ordered admin_list_entry_to_json(const AdminListEntry& entry) {
  json::Ordered o = json::Ordered::object();
  o["id"] = entry.id;
  o["title"] = entry.title;
  o["minecraft"] = entry.minecraft;
  o["loader"] = entry.loader;
  o["local"] = entry.local;
  o["published"] = entry.published;
  if (entry.damaged) o["damaged"] = *entry.damaged;
  return o;
}

json::Ordered content_item_to_json(const ContentItem& item) {
  json::Ordered o = json::Ordered::object();
  o["path"] = item.path;
  o["folder"] = item.folder;
  o["name"] = item.name;
  o["size"] = item.size;
  o["modrinth"] = item.modrinth ? modrinth_file_to_json(*item.modrinth) : json::Ordered(nullptr);
  return o;
}

json::Ordered admin_pack_details_to_json(const AdminPackDetails& details) {
  json::Ordered content = json::Ordered::array();
  for (const ContentItem& item : details.content) content.push_back(content_item_to_json(item));
  json::Ordered o = json::Ordered::object();
  o["pack"] = admin_pack_to_json(details.pack);
  o["entries"] = scan_entries_to_json(details.entries);
  o["content"] = std::move(content);
  o["published"] = details.published;
  return o;
}

std::vector<ContentItem> list_pack_content(const fs::path& ws,
                                           const std::map<std::string, ModrinthFile>& modrinth) {
  struct Listed {
    std::string key;  // the lower-cased name
    ContentItem item;
  };
  std::vector<Listed> listed;
  for (std::string_view folder : kContentFolders) {
    std::error_code ec;
    fs::directory_iterator it(ws / folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = valid_utf8(path_utf8(it->path().filename()));
      if (name.starts_with('.') || name.ends_with(".part")) continue;
      ContentItem item;
      item.path = std::string(folder) + "/" + name;
      item.folder = std::string(folder);
      item.size = measure_tree(it->path()).size;
      if (auto found = modrinth.find(item.path); found != modrinth.end()) item.modrinth = found->second;
      item.name = std::move(name);
      std::string key = unicode_lower(item.name);
      listed.push_back({std::move(key), std::move(item)});
    }
  }
  // The folders were listed in their order, so sorting by the name within
  // each folder is the whole (folder, name) order.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.item.folder != b.item.folder) return a.item.folder < b.item.folder;
    return a.key < b.key;
  });
  std::vector<ContentItem> out;
  out.reserve(listed.size());
  for (Listed& l : listed) out.push_back(std::move(l.item));
  return out;
}

json::Ordered admin_list_result(const fs::path& data_dir, const std::set<std::string>& published_ids,
                                const IndexProfiles& index_profiles) {
  std::vector<AdminListEntry> rows;
  std::set<std::string> seen;
  for (ListedPack& listed : list_admin_packs(data_dir)) {
    AdminPack& pack = listed.pack;
    seen.insert(pack.id);
    bool published = published_ids.contains(pack.id);
    std::string loader = listed.damaged ? std::string() : std::string(loader_display_name(pack.loader));
    std::string minecraft = listed.damaged ? std::string() : std::move(pack.minecraft);
    rows.push_back({std::move(pack.id), std::move(pack.title), std::move(minecraft), std::move(loader), true,
                    published, std::move(listed.damaged)});
  }
  std::vector<ProfileSummary> profiles;
  if (index_profiles) profiles = index_profiles();
  std::set<std::string> named;  // damaged rows given the index's words
  for (ProfileSummary& profile : profiles) {
    if (!seen.insert(profile.id).second) {
      // A damaged pack that is published is shown by its first index entry.
      for (AdminListEntry& row : rows) {
        if (row.id != profile.id || !row.damaged || !named.insert(row.id).second) continue;
        row.title = profile.title;
        row.minecraft = profile.minecraft;
        row.loader = profile.loader;
      }
      continue;
    }
    rows.push_back({std::move(profile.id), std::move(profile.title), std::move(profile.minecraft),
                    std::move(profile.loader), false, true, std::nullopt});
  }
  json::Ordered out = json::Ordered::array();
  for (const AdminListEntry& row : rows) out.push_back(admin_list_entry_to_json(row));
  return out;
}

Result<AdminPackDetails> admin_get_details(const fs::path& data_dir, std::string_view id,
                                           const std::set<std::string>& published_ids) {
  auto pack = read_pack_meta(data_dir, id);
  if (!pack) return std::move(pack).error();
  auto dir = admin_pack_dir(data_dir, id);
  if (!dir) return std::move(dir).error();
  fs::path ws = *dir / "ws";
  // read_pack_meta gave the record the folder's id, so this save stays in
  // the folder it was read from, also for a folder copied by hand.
  if (prune_modrinth(ws, pack->modrinth)) {
    if (auto saved = save_pack_meta(data_dir, *pack); !saved) return std::move(saved).error();
  }
  auto entries = scan_pack_folder(ws, &pack->rules);
  if (!entries) return std::move(entries).error();
  AdminPackDetails details;
  details.content = list_pack_content(ws, pack->modrinth);
  details.entries = std::move(*entries);
  details.pack = std::move(*pack);
  details.published = published_ids.contains(std::string(id));
  return details;
}

Result<json::Ordered> admin_get_result(const fs::path& data_dir, std::string_view id,
                                       const std::set<std::string>& published_ids) {
  auto details = admin_get_details(data_dir, id, published_ids);
  if (!details) return std::move(details).error();
  return admin_pack_details_to_json(*details);
}

}  // namespace arvolet
