#include "packer/pack_folder.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/files.h"
#include "common/ids.h"
#include "common/json/dom.h"
#include "common/json/write.h"
#include "common/text/unicode.h"
#include "common/tree.h"
#include "platform/platform.h"

namespace arvolet::packer {

namespace fs = std::filesystem;

namespace {

// "<40 hex digits>", optionally followed by ".tmp-<digits>" or ".part": the
// names this tool gives object files and their partial copies (".part" in
// earlier versions).
bool is_object_file_name(std::string_view name) {
  if (name.ends_with(".part")) {
    name.remove_suffix(5);
  } else if (std::size_t mark = name.find(".tmp-"); mark != std::string_view::npos && mark + 5 < name.size() &&
                                                    name.find_first_not_of("0123456789", mark + 5) == name.npos) {
    name = name.substr(0, mark);
  }
  return is_sha1_hex(name);
}

}  // namespace

bool is_packer_profile_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<std::set<std::string>> check_profile_ids(const std::vector<ProfileConfig>& profiles) {
  std::set<std::string> ids;
  for (const ProfileConfig& p : profiles) {
    if (!is_packer_profile_id(p.id)) return Error::msg("id профиля «" + p.id + "»: можно только a-z, 0-9, - и _");
    if (!ids.insert(p.id).second) return Error::msg("id профиля «" + p.id + "» встречается дважды");
  }
  return ids;
}

namespace {

Error not_written(const fs::path& path, Error cause) {
  return std::move(cause).wrap("не удалось записать " + path_utf8(path));
}

// What a file held before it was replaced; none when nothing was there.
std::optional<std::string> previous_content(const fs::path& path) {
  auto there = platform::entry_kind(path);
  if (!there || *there == platform::EntryKind::Missing) return std::nullopt;
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

Result<void> replace_in_order(const std::vector<OutputFile>& files) {
  std::vector<PendingFile> pending;
  pending.reserve(files.size());
  for (const OutputFile& file : files) {
    auto one = PendingFile::create(file.path);
    if (!one) return not_written(file.path, std::move(one).error());
    if (auto w = one->write(file.bytes, /*sync=*/true); !w) return not_written(file.path, std::move(w).error());
    pending.push_back(std::move(*one));
  }
  std::vector<std::optional<std::string>> before;
  before.reserve(files.size());
  for (const OutputFile& file : files) before.push_back(previous_content(file.path));
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto done = pending[i].commit(/*sync=*/true);
    if (done) continue;
    // Renames need no room for data, so this is rare; what was replaced goes
    // back, so that the old index still names what it names.
    for (std::size_t j = 0; j < i; ++j) {
      std::error_code ignored;
      if (before[j]) {
        (void)write_file_atomic(files[j].path, *before[j]);
      } else {
        fs::remove(files[j].path, ignored);
      }
    }
    return not_written(files[i].path, std::move(done).error());
  }
  return ok();
}

std::optional<std::set<std::string>> previous_profile_ids(const fs::path& index_path) {
  auto text = read_file(index_path);
  if (!text) return std::nullopt;
  auto doc = json::parse(*text);
  if (!doc) return std::nullopt;
  auto index = parse_pack_index(*doc);
  if (!index) return std::nullopt;
  std::set<std::string> ids;
  for (const ProfileSummary& p : index->profiles) ids.insert(p.id);
  return ids;
}

std::string index_file_text(const PackIndex& index) { return json::to_file_text(to_json(index)); }

Result<void> remove_stale_manifests(const fs::path& profiles_dir, const std::set<std::string>& current,
                                    const std::optional<std::set<std::string>>& previous) {
  std::error_code ec;
  fs::directory_iterator it(profiles_dir, ec);
  if (ec) return io_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return io_error(ec);
    fs::path name = it->path().filename();
    // "x.json" has the extension "json"; ".json" has none.
    if (name.extension() != ".json") continue;
    std::string stem = path_utf8(name.stem());
    if (valid_utf8(stem) != stem) stem.clear();
    if (current.contains(stem)) continue;
    // Only what an earlier build of ours wrote: an output folder that also
    // holds other JSON files keeps them.
    if (!previous || !previous->contains(stem)) continue;
    bool is_folder = it->is_directory(ec);
    if (ec) return io_error(ec);
    if (is_folder) return io_error(std::make_error_code(std::errc::is_a_directory));
    fs::remove(it->path(), ec);
    if (ec) return io_error(ec);
  }
  if (ec) return io_error(ec);
  return ok();
}

Result<Removed> clean_objects(const fs::path& objects_dir, const std::map<std::string, StoredObject>& keep) {
  Removed removed;
  auto top = platform::open_folder(objects_dir);
  if (!top) return std::move(top).error();
  auto listed = top->list();
  if (!listed) return std::move(listed).error();
  // Objects lie in the folders below objects/, never in it; a link there is
  // not entered. Each file goes through the folder that holds it, never
  // through a path, so one swapped for a link meanwhile leads nowhere else.
  Result<void> failed = ok();
  auto remove_stale = [&](const TreeEntry& entry) {
    if (!failed) return false;
    if (entry.kind != platform::EntryKind::File) return true;
    const fs::path name = entry.path.filename();
    const std::string text = valid_utf8(path_utf8(name));
    if (keep.contains(text) || !is_object_file_name(text)) return true;
    auto size = entry.folder.file_size(name);
    if (!size) {
      failed = std::move(size).error();
      return false;
    }
    auto gone = entry.folder.remove_file(name);
    if (!gone) {
      failed = std::move(gone).error();
      return false;
    }
    if (*gone) {
      ++removed.files;
      removed.bytes += *size;
    }
    return true;
  };
  for (const platform::FolderEntry& folder : *listed) {
    if (folder.kind != platform::EntryKind::Folder) continue;
    auto inner = top->enter(folder.path.filename());
    if (!inner) return std::move(inner).error();
    if (!*inner) continue;  // no longer a folder of its own
    auto walked = walk_tree(std::move(**inner), remove_stale);
    if (!failed) return std::move(failed).error();
    if (!walked) return std::move(walked).error();
  }

  for (const platform::FolderEntry& folder : *listed) {
    if (folder.kind != platform::EntryKind::Folder) continue;
    if (auto gone = top->remove_empty_folder(folder.path.filename()); !gone) return std::move(gone).error();
  }
  return removed;
}

std::string format_mib(std::uint64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1024.0 / 1024.0);
  return std::string(buf) + " МБ";
}

}  // namespace arvolet::packer
