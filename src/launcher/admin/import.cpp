#include "launcher/admin/import.h"

#include <system_error>

#include "common/files.h"
#include "common/pack_path.h"
#include "common/runtime/pools.h"
#include "common/tree.h"
#include "launcher/admin/listings.h"
#include "launcher/admin/pack_edit.h"
#include "launcher/admin/pack_rules.h"
#include "launcher/admin/pack_store.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

bool importable(std::string_view name) { return portable_name(name) && !is_excluded_name(name); }

// Copies the folder `origin` to `to`: folders created, regular files copied,
// links and other kinds of entry passed over.
Result<void> copy_tree(const fs::path& origin, const fs::path& to, const FileCopier& copy_file) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return io_error(ec);
  Result<void> failed = ok();
  auto walked = walk_tree(origin, [&](const platform::FolderEntry& item) {
    if (!failed) return false;
    const fs::path target = to / item.path.lexically_relative(origin);
    if (item.kind == platform::EntryKind::Folder) {
      fs::create_directories(target, ec);
      if (ec) failed = io_error(ec);
    } else if (item.kind == platform::EntryKind::File) {
      failed = copy_file(item.path, target);
    }
    return failed.has_value();
  });
  if (!failed) return failed;
  return walked;
}

// The copy of one origin at `to`, which nothing occupies.
Result<void> copy_entry(const fs::path& origin, const fs::path& to, const FileCopier& copy_file) {
  std::error_code ec;
  const fs::file_status status = fs::status(origin, ec);  // an origin link is followed
  if (ec) return io_error(ec);
  if (fs::is_regular_file(status)) return copy_file(origin, to);
  return copy_tree(origin, to, copy_file);
}

// Replaces the entry `target` by `fresh`; a failure before the swap leaves
// `target` as it was. The two renames hold the pack's lock, so a reader that
// puts back an entry left aside by a killed import never sees this gap. Each
// rename goes to a free name, which on Windows also waits for a scanner that
// holds a file below a folder for a moment.
Result<void> swap_in(const fs::path& fresh, const fs::path& target, const fs::path& pack_dir) {
  const fs::path old = beside(target, kMovedAsideSuffix);
  if (auto cleared = remove_path(old); !cleared) return cleared;
  bool had_old = false;
  {
    std::lock_guard guard(pack_write_lock(pack_dir));
    auto old_kind = platform::entry_kind(target);
    if (!old_kind) return std::move(old_kind).error();
    had_old = *old_kind != platform::EntryKind::Missing;
    if (had_old) {
      if (std::error_code ec = platform::rename_no_replace(target, old); ec) return io_error(ec);
    }
    if (std::error_code ec = platform::rename_no_replace(fresh, target); ec) {
      Error failed = io_error(ec);
      if (had_old) (void)platform::rename_no_replace(old, target);
      return failed;
    }
  }
  return had_old ? remove_path(old) : ok();
}

// The refusal of an origin that is the pack's folder `pack`, lies in it or
// holds it: its copy would land inside what it walks. Links and ".." are
// resolved on both sides.
Result<void> outside_pack(std::string_view name, const fs::path& origin, const fs::path& pack) {
  auto from = platform::resolved_path(origin);
  if (!from) return std::move(from).error();
  auto own = platform::resolved_path(pack);
  if (!own) return std::move(own).error();
  const std::string refused = "нельзя импортировать " + std::string(name) + ": ";
  if (platform::path_at_or_below(*from, *own)) return Error::msg(refused + "это папка самой сборки");
  if (platform::path_at_or_below(*own, *from)) return Error::msg(refused + "в ней лежит папка самой сборки");
  return ok();
}

Error not_copied(std::string_view name, Error cause) {
  return std::move(cause).wrap("не удалось скопировать " + std::string(name));
}

}  // namespace

Result<void> copy_plain_file(const fs::path& from, const fs::path& to) {
  auto copied = copy_file_flushed(from, to);
  if (!copied) return std::move(copied).error();
  return ok();
}

Result<void> copy_into_pack(const std::vector<std::string>& names, const fs::path& ws, const fs::path& source,
                            const FileCopier& copy_file) {
  for (const std::string& name : names) {
    const fs::path origin = source / utf8_path(name);
    std::error_code ec;
    (void)fs::status(origin, ec);
    if (ec) return not_copied(name, io_error(ec));
    if (auto apart = outside_pack(name, origin, ws.parent_path()); !apart) return apart;
  }
  for (const std::string& name : names) {
    const fs::path target = ws / utf8_path(name);
    const fs::path fresh = beside(target, kImportCopySuffix);
    if (auto cleared = remove_path(fresh); !cleared) return cleared;  // left by a killed import
    std::error_code ec;
    fs::create_directories(ws, ec);
    Result<void> copied = ec ? io_error(ec) : copy_entry(source / utf8_path(name), fresh, copy_file);
    if (!copied) {
      (void)remove_path(fresh);
      return not_copied(name, std::move(copied).error());
    }
    if (auto swapped = swap_in(fresh, target, ws.parent_path()); !swapped) {
      (void)remove_path(fresh);
      return swapped;
    }
  }
  return ok();
}

Result<void> admin_import(const fs::path& data_dir, std::string_view id, const fs::path& source,
                          std::vector<std::string> names, FileCopier copy_file) {
  auto pack = read_pack_meta(data_dir, id);
  if (!pack) return std::move(pack).error();
  auto dir = admin_pack_dir(data_dir, id);
  if (!dir) return std::move(dir).error();
  const fs::path ws = *dir / "ws";
  for (const std::string& name : names) {
    if (!importable(name)) return Error::msg("нельзя импортировать " + name);
  }
  // The job owns what it reads, so nothing is shared with the caller.
  auto copied = rt::run_blocking([names, ws, source, copy_file = std::move(copy_file)] {
    return copy_into_pack(names, ws, source, copy_file);
  });
  if (!copied) return copied;
  for (const std::string& name : names) {
    const PackRule rule = default_rule_for(name);
    pack->rules[name] = rule == PackRule::Skip ? PackRule::Sync : rule;
  }
  prune_modrinth(ws, pack->modrinth);
  return save_pack_meta(data_dir, *pack);
}

}  // namespace arvolet
