// The two listings of the administration panel, built from local files and
// the loaded pack index without any network request: all packs (admin_list)
// and one local pack in full (admin_get). The shared state stays with the
// caller: it passes the ids the loaded index publishes, copied out under its
// lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/formats/pack_index.h"
#include "common/json/write.h"
#include "launcher/admin/admin_pack.h"
#include "launcher/admin/scan.h"

namespace arvolet {

// One row of the pack list.
struct AdminListEntry {
  std::string id;
  std::string title;
  std::string minecraft;
  std::string loader;  // a local pack's display name, or the index's text unchanged
  bool local = false;      // the pack has a folder under <data>/admin
  bool published = false;  // the loaded index has a profile with this id
  // A local pack whose meta.json cannot be read: why, naming the file.
  std::optional<std::string> damaged;
  bool operator==(const AdminListEntry&) const = default;
};

// One mod, resource pack or shader pack of a pack's working folder.
struct ContentItem {
  std::string path;    // "<folder>/<name>", as the keys of AdminPack::modrinth
  std::string folder;  // "mods", "resourcepacks" or "shaderpacks"
  std::string name;
  std::uint64_t size = 0;  // measure_tree's bytes
  std::optional<ModrinthFile> modrinth;
  bool operator==(const ContentItem&) const = default;
};

// The full view of one local pack.
struct AdminPackDetails {
  AdminPack pack;
  std::vector<ScanEntry> entries;
  std::vector<ContentItem> content;
  bool published = false;
};

// {id, title, minecraft, loader, local, published}, and "damaged" after them
// for a damaged pack only. Pure.
json::Ordered admin_list_entry_to_json(const AdminListEntry& entry);
// {path, folder, name, size, modrinth (null when none)}. Pure.
json::Ordered content_item_to_json(const ContentItem& item);
// {pack, entries, content, published}. Pure.
json::Ordered admin_pack_details_to_json(const AdminPackDetails& details);

// Drops the entries of `modrinth` whose file ws/<key> is gone or cannot be
// examined; true when any was dropped. Any thread.
bool prune_modrinth(const std::filesystem::path& ws, std::map<std::string, ModrinthFile>& modrinth);

// The items of the folders mods, resourcepacks and shaderpacks of `ws`:
// every entry whose name does not begin with "." or end with ".part",
// measured with measure_tree, with its `modrinth` value under its path.
// Sorted stably by folder in that order, then by the Unicode lower-cased
// name in byte order. A folder or entry that cannot be read adds nothing;
// never fails. Any thread.
std::vector<ContentItem> list_pack_content(const std::filesystem::path& ws,
                                           const std::map<std::string, ModrinthFile>& modrinth);

// The loaded index's profiles, in index order; empty when no pack is loaded.
// Called once, after the local packs have been read, so the caller holds its
// lock only while copying.
using IndexProfiles = std::function<std::vector<ProfileSummary>()>;

// The pack list as a JSON array of AdminListEntry: every local pack in
// list_admin_packs' order (loader as display name, `published` when its id
// is in `published_ids`), then every profile of `index_profiles` whose id no
// earlier row has (local false, published true, the index's loader text).
// A damaged local pack is still a local row, with its damage; its title,
// Minecraft and loader are the index's when it is published there, else its
// id and two empty texts: it is never shown as a pack only on the server.
// Never fails. Any thread.
json::Ordered admin_list_result(const std::filesystem::path& data_dir,
                                const std::set<std::string>& published_ids,
                                const IndexProfiles& index_profiles);

// One local pack in full: its record after dropping the `modrinth` keys whose
// file under ws no longer exists (meta.json is saved only when some key was
// dropped), the scan of ws with the pack's rules, its content, and whether
// `published_ids` holds the id. Fails with read_pack_meta's errors
// ("недопустимый id сборки: {}", "нет сборки {}", the JSON reader's message),
// the failed save's system message, or the scan's "не удалось открыть {}";
// nothing is answered in part. Any thread; the panel calls it on the main
// thread.
Result<AdminPackDetails> admin_get_details(const std::filesystem::path& data_dir, std::string_view id,
                                           const std::set<std::string>& published_ids);

// admin_get_details as its JSON object. Fails as it does.
Result<json::Ordered> admin_get_result(const std::filesystem::path& data_dir, std::string_view id,
                                       const std::set<std::string>& published_ids);

}  // namespace arvolet
