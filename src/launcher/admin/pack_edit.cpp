#include "launcher/admin/pack_edit.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/pack_path.h"
#include "common/text/white_space.h"
#include "launcher/admin/pack_store.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// The form of `path` that the keys of AdminPack::modrinth use: its
// components joined by "/", so "mods\a.jar" forgets the key "mods/a.jar".
std::string key_form(std::string_view path) {
  std::string out;
  for (std::string_view part : path_components(path)) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace

Result<void> remove_path(const fs::path& path) { return platform::remove_tree(path); }

Result<void> remove_in_ws(const fs::path& ws, std::string_view path) {
  auto target = pack_path_in(ws, path);
  if (!target) return std::move(target).error();
  const std::vector<std::string_view> parts = path_components(path);
  // A link on the way would lead the deletion out of ws.
  fs::path at = ws;
  std::string below;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= utf8_path(parts[i]);
    if (!below.empty()) below += '/';
    below += parts[i];
    auto kind = platform::entry_kind(at);
    if (!kind) return std::move(kind).error();
    if (*kind == platform::EntryKind::Folder) continue;
    if (*kind == platform::EntryKind::Missing || *kind == platform::EntryKind::File) return ok();  // nothing there
    return Error::msg("нельзя удалить " + std::string(path) + ": " + below + " — ссылка");
  }
  if (parts.size() == 1) {
    // First, so the entry is never gone while an old copy of it waits aside.
    for (std::string_view suffix : {kMovedAsideSuffix, kImportCopySuffix}) {
      if (auto removed = remove_path(beside(*target, suffix)); !removed) return removed;
    }
  }
  return remove_path(*target);
}

Result<void> admin_save(const fs::path& data_dir, const AdminPack& pack) {
  auto stored = read_pack_meta(data_dir, pack.id);
  if (!stored) return std::move(stored).error();
  stored->title = trimmed(pack.title);
  stored->description = trimmed(pack.description);
  stored->server.reset();
  if (pack.server) {
    std::string server = trimmed(*pack.server);
    if (!server.empty()) stored->server = std::move(server);
  }
  stored->recommendedRamMb = pack.recommendedRamMb;
  stored->rules = pack.rules;
  return save_pack_meta(data_dir, *stored);
}

Result<void> admin_remove(const fs::path& data_dir, std::string_view id, std::string_view path) {
  auto pack = read_pack_meta(data_dir, id);
  if (!pack) return std::move(pack).error();
  auto dir = admin_pack_dir(data_dir, id);
  if (!dir) return std::move(dir).error();
  if (auto removed = remove_in_ws(*dir / "ws", path); !removed) return removed;
  const std::string key = key_form(path);
  const std::string below = key + "/";
  std::erase_if(pack->modrinth, [&](const auto& entry) {
    return entry.first == key || entry.first.starts_with(below);
  });
  return save_pack_meta(data_dir, *pack);
}

}  // namespace arvolet
