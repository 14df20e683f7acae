#include "launcher/admin/pack_store.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "common/files.h"
#include "common/ids.h"
#include "common/text/unicode.h"
#include "launcher/admin/pack_id.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

// An import killed between its two renames leaves the old entry aside and
// nothing in its place; the old one is all the pack has of it.
void restore_moved_aside(const fs::path& dir) {
  const fs::path ws = dir / "ws";
  std::error_code ec;
  fs::directory_iterator it(ws, ec);
  if (ec) return;
  std::vector<fs::path> aside;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (path_utf8(it->path().filename()).ends_with(kMovedAsideSuffix)) aside.push_back(it->path());
  }
  if (aside.empty()) return;
  std::lock_guard guard(pack_write_lock(dir));
  for (const fs::path& old : aside) {
    std::string name = path_utf8(old.filename());
    name.resize(name.size() - kMovedAsideSuffix.size());
    if (name.empty()) continue;
    const fs::path target = ws / utf8_path(name);
    auto there = platform::entry_kind(target);
    if (there && *there == platform::EntryKind::Missing) (void)platform::rename_no_replace(old, target);
  }
}

// meta.json of the pack folder `dir`, parsed, errors naming the file.
Result<AdminPack> read_meta_file(const fs::path& dir, std::string_view id) {
  const fs::path file = dir / "meta.json";
  auto bytes = read_file(file);
  if (!bytes) return std::move(bytes).error().wrap(path_utf8(file)).wrap("нет сборки " + std::string(id));
  auto pack = json::parse_as<AdminPack>(*bytes);
  if (!pack) return std::move(pack).error().wrap("ошибка в " + path_utf8(file));
  // A folder copied by hand still names the original in its meta.json; the
  // folder's own id keeps every later save in the folder it was read from.
  pack->id = std::string(id);
  return pack;
}

}  // namespace

// One mutex per pack folder, for the life of the process. Saves come from
// the main thread and from worker tasks and all use meta.json.tmp; without
// this, two of them could write into the temporary file at once and rename
// a mixture into place. The registry lock is held only to find the entry.
std::mutex& pack_write_lock(const fs::path& dir) {
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::error_code ec;
  fs::path key = fs::absolute(dir, ec);
  if (ec) key = dir;
  std::lock_guard guard(registry_lock);
  auto& slot = registry[path_utf8(key.lexically_normal())];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

Result<fs::path> admin_pack_dir(const fs::path& data_dir, std::string_view id) {
  if (!validate_id(id)) return Error::msg("недопустимый id сборки: " + std::string(id));
  return data_dir / "admin" / utf8_path(id);
}

Result<AdminPack> read_pack_meta(const fs::path& data_dir, std::string_view id) {
  auto dir = admin_pack_dir(data_dir, id);
  if (!dir) return std::move(dir).error();
  auto pack = read_meta_file(*dir, id);
  if (!pack) return pack;
  restore_moved_aside(*dir);
  return pack;
}

Result<void> save_pack_meta(const fs::path& data_dir, const AdminPack& pack) {
  auto dir = admin_pack_dir(data_dir, pack.id);
  if (!dir) return std::move(dir).error();
  std::string text = admin_pack_file_text(pack);
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return io_error(ec);
  fs::path tmp = *dir / "meta.json.tmp";
  std::lock_guard guard(pack_write_lock(*dir));
  if (ec = platform::write_file_synced(tmp, text); ec) return io_error(ec);
  // Not fs::rename: on Windows a reader holding meta.json would refuse it.
  if (ec = platform::replace_file(tmp, *dir / "meta.json", true); ec) return io_error(ec);
  return ok();
}

std::vector<ListedPack> list_admin_packs(const fs::path& data_dir) {
  struct Listed {
    std::string key;  // the lower-cased title
    ListedPack entry;
  };
  std::vector<Listed> listed;
  std::error_code ec;
  fs::directory_iterator it(data_dir / "admin", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Listed under the folder's own id, as read_pack_meta reads it: a folder
    // copied by hand opens itself, not the original. A folder name that is no
    // id could never be opened.
    std::string folder = path_utf8(it->path().filename());
    std::error_code kind;
    if (!validate_id(folder) || !it->is_directory(kind)) continue;
    ListedPack entry;
    auto pack = read_meta_file(it->path(), folder);
    if (pack) {
      entry.pack = std::move(*pack);
    } else {
      auto meta = platform::entry_kind(it->path() / "meta.json");
      auto mark = platform::entry_kind(it->path() / std::string(kCreatingMark));
      const bool creating = meta && *meta == platform::EntryKind::Missing && mark &&
                            *mark != platform::EntryKind::Missing;
      if (creating) continue;
      entry.pack.id = folder;
      entry.pack.title = folder;
      entry.damaged = error_chain(pack.error());
    }
    std::string key = unicode_lower(entry.pack.title);
    listed.push_back({std::move(key), std::move(entry)});
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
  std::vector<ListedPack> out;
  out.reserve(listed.size());
  for (Listed& l : listed) out.push_back(std::move(l.entry));
  return out;
}

}  // namespace arvolet
