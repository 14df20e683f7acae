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

}  // namespace

Result<void> remove_path(const fs::path& path) { return platform::remove_tree(path); }

Result<void> remove_in_ws(const fs::path& ws, std::string_view path) {
  // A name Windows cannot hold ("aux.txt", made on Linux) may still be removed.
  if (!plain_pack_path(path)) return Error::msg("недопустимый путь в сборке: " + std::string(path));
  const fs::path target = join_pack_path(ws, path);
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
      if (auto removed = remove_path(beside(target, suffix)); !removed) return removed;
    }
  }
  return remove_path(target);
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
  // What is handed out becomes a name on the players' machines, Windows too.
  for (const auto& [name, rule] : pack.rules) {
    if (rule != PackRule::Skip && !portable_name(name)) return Error::msg("недопустимый путь в сборке: " + name);
  }
  stored->rules = pack.rules;
  return save_pack_meta(data_dir, *stored);
}

Result<void> admin_remove(const fs::path& data_dir, std::string_view id, std::string_view path) {
  auto pack = read_pack_meta(data_dir, id);
  if (!pack) return std::move(pack).error();
  auto dir = admin_pack_dir(data_dir, id);
  if (!dir) return std::move(dir).error();
  if (auto removed = remove_in_ws(*dir / "ws", path); !removed) return removed;
  // The keys of AdminPack::modrinth are spelt so: "mods\a.jar" forgets "mods/a.jar".
  const std::string key = joined_components(path);
  const std::string below = key + "/";
  std::erase_if(pack->modrinth, [&](const auto& entry) {
    return entry.first == key || entry.first.starts_with(below);
  });
  return save_pack_meta(data_dir, *pack);
}

}  // namespace arvolet
