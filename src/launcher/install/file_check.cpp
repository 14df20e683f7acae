#include "launcher/install/file_check.h"

#include <optional>
#include <utility>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/pack_path.h"
#include "launcher/pack/locations.h"
#include "common/tree.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

Error bad_path(std::string_view path) { return Error::msg("недопустимый путь в сборке: " + std::string(path)); }

// The form paths are compared in: components joined by "/", then as this
// system tells names apart (on Windows "config/Create" is "config/create",
// which the check has just found present).
std::string path_key(std::string_view path) { return platform::name_key(joined_components(path)); }

// The folder that holds the entry at `path` below `game_dir`, entered
// component by component without following a link, with the entry's name:
// nothing when a folder on the way is missing, a link, not a folder, or
// cannot be opened. Whatever lies behind a link is not the game folder's own.
std::optional<std::pair<platform::OpenFolder, fs::path>> open_parent(const fs::path& game_dir, std::string_view path) {
  const std::vector<std::string_view> parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  auto folder = platform::open_folder(game_dir);
  if (!folder) return std::nullopt;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto inner = folder->enter(utf8_path(parts[i]));
    if (!inner || !*inner) return std::nullopt;
    *folder = std::move(**inner);
  }
  return std::make_pair(std::move(*folder), utf8_path(parts.back()));
}

// The kind of `name` in `folder`; Missing when it cannot be examined.
platform::EntryKind kind_in(const platform::OpenFolder& folder, const fs::path& name) {
  auto kind = folder.kind(name);
  return kind ? *kind : platform::EntryKind::Missing;
}

}  // namespace

CheckedFile check_install_file(InstallFile file) {
  std::error_code ec;
  const fs::path& dest = file.item.dest;
  if (file.mode != CheckMode::Exists && file.item.size != 0) {
    // One metadata call: it fails for a missing entry and for a folder alike.
    const std::uintmax_t length = fs::file_size(dest, ec);
    if (ec || length != file.item.size) return {false, std::move(file)};
  } else {
    const fs::file_status status = fs::status(dest, ec);
    if (ec || !fs::exists(status)) return {false, std::move(file)};
    if (file.mode == CheckMode::Exists) return {fs::is_regular_file(status), std::move(file)};
  }
  if (file.mode == CheckMode::Size || !file.item.sha1) return {true, std::move(file)};
  auto digest = sha1_file(dest);
  const bool same = digest && same_digest(*digest, *file.item.sha1);
  return {same, std::move(file)};
}

Result<InstallFile> library_install_file(const LoadedPack& pack, const fs::path& data_dir, CheckMode vendor_mode,
                                         const PathedFile& file) {
  auto url = resolve_pack_location(pack, file.url);
  if (!url) return std::move(url).error();
  if (!pack_path_allowed(file.path)) return bad_path(file.path);
  InstallFile out;
  out.item.url = std::move(*url);
  out.item.dest = join_pack_path(data_dir / "libraries", file.path);
  // An empty digest could never match a download; such a library is taken by size.
  if (!file.sha1.empty()) out.item.sha1 = file.sha1;
  out.item.size = file.size;
  out.mode = vendor_mode;
  return out;
}

bool optional_wanted(const GameFile& file, const std::set<std::string>& selected) {
  return !file.optional || selected.count(*file.optional) > 0;
}

Result<void> remove_stale_files(const fs::path& game_dir, const ProfileManifest& manifest,
                                const std::set<std::string>& selected) {
  // Compared by components: a wanted "mods//a.jar" or "mods\a.jar" is the file
  // the walk meets as "mods/a.jar", and must not be deleted as stale.
  std::unordered_set<std::string> keep;
  for (const GameFile& file : manifest.files) {
    if (optional_wanted(file, selected)) keep.insert(path_key(file.path));
  }

  for (const GameFile& file : manifest.files) {
    if (optional_wanted(file, selected)) continue;
    if (keep.count(path_key(file.path))) continue;
    if (!pack_path_allowed(file.path)) return bad_path(file.path);
    // Only the game folder's own file: never one reached through a link.
    auto parent = open_parent(game_dir, file.path);
    if (!parent || kind_in(parent->first, parent->second) != platform::EntryKind::File) continue;
    if (auto removed = parent->first.remove_file(parent->second); !removed) {
      return std::move(removed).error().wrap("не удалось удалить " + path_utf8(join_pack_path(game_dir, file.path)));
    }
  }

  for (const std::string& folder_name : manifest.strict) {
    if (!pack_path_allowed(folder_name)) return bad_path(folder_name);
    // A strict folder that is a link was replaced before the check
    // (replace_strict_links); one that still is, or lies behind a link, is
    // not the pack's to empty.
    auto parent = open_parent(game_dir, folder_name);
    if (!parent) continue;
    auto folder = parent->first.enter(parent->second);
    if (!folder || !*folder) continue;

    // A link the player made inside (a shared folder kept elsewhere) is
    // neither entered nor removed; every deletion goes through the folder
    // that holds the entry, never through a path.
    Result<void> failed = ok();
    auto walked = walk_tree(
        std::move(**folder),
        [&](const TreeEntry& entry) {
          if (!failed || entry.kind == platform::EntryKind::Link) return false;
          if (entry.kind == platform::EntryKind::Folder) return true;
          const std::string rel = path_key(path_utf8(entry.path.lexically_relative(game_dir)));
          if (keep.count(rel)) return false;
          if (auto removed = entry.folder.remove_file(entry.path.filename()); !removed) {
            failed = std::move(removed).error().wrap("не удалось удалить " + path_utf8(entry.path));
          }
          return false;
        },
        // Each folder once its contents are done, so a folder whose only
        // content was an empty folder goes too; errors are ignored.
        [&](const TreeEntry& entry) {
          if (failed) (void)entry.folder.remove_empty_folder(entry.path.filename());
        });
    if (!failed) return failed;
    if (!walked) return std::move(walked).error();
  }
  return ok();
}

Result<void> replace_strict_links(const fs::path& game_dir, const ProfileManifest& manifest) {
  for (const std::string& folder_name : manifest.strict) {
    if (!pack_path_allowed(folder_name)) return bad_path(folder_name);
    auto parent = open_parent(game_dir, folder_name);
    if (!parent || kind_in(parent->first, parent->second) != platform::EntryKind::Link) continue;
    const fs::path folder = join_pack_path(game_dir, folder_name);
    // The new folder is made beside the link first, so a disk too full for
    // it leaves the link as it was; then it takes the link's place. The
    // link alone goes; what it names stays exactly as it was.
    const fs::path made = utf8_path(".arvolet-new-" + path_utf8(parent->second));
    (void)parent->first.remove_empty_folder(made);  // left by a run that was stopped here
    if (auto created = parent->first.make_folder(made); !created) {
      return std::move(created).error().wrap("не удалось создать папку " + path_utf8(folder));
    }
    if (auto replaced = parent->first.replace_link_by_folder(made, parent->second); !replaced) {
      (void)parent->first.remove_empty_folder(made);
      return std::move(replaced).error().wrap("не удалось удалить " + path_utf8(folder));
    }
  }
  return ok();
}

}  // namespace arvolet
