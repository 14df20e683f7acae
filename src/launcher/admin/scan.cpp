#include "launcher/admin/scan.h"

#include <algorithm>
#include <system_error>

#include "common/files.h"
#include "common/text/unicode.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

void add_file_size(const fs::path& path, TreeSize& total) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  total.size += ec ? 0 : static_cast<std::uint64_t>(size);
  total.files += 1;
}

}  // namespace

TreeSize measure_tree(const fs::path& path) {
  TreeSize total;
  std::error_code ec;
  fs::file_status top = fs::status(path, ec);
  if (ec) return total;
  if (fs::is_regular_file(top)) {
    add_file_size(path, total);
    return total;
  }
  if (!fs::is_directory(top)) return total;
  // An explicit stack: game folders nest deeply enough to make recursion a
  // risk on the main thread's stack.
  std::vector<fs::path> pending{path};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    auto entries = platform::list_folder(dir);
    if (!entries) continue;  // what cannot be read counts nothing
    for (platform::FolderEntry& entry : *entries) {
      if (entry.kind == platform::EntryKind::File) {
        add_file_size(entry.path, total);
      } else if (entry.kind == platform::EntryKind::Folder) {
        pending.push_back(std::move(entry.path));
      }
    }
  }
  return total;
}

Result<std::vector<ScanEntry>> scan_pack_folder(const fs::path& folder,
                                                const std::map<std::string, PackRule>* rules) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return io_error(ec).wrap("не удалось открыть " + path_utf8(folder));
  std::vector<ScanEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    ScanEntry entry;
    entry.name = valid_utf8(path_utf8(it->path().filename()));
    if (is_excluded_name(entry.name)) continue;
    TreeSize measured = measure_tree(it->path());
    entry.size = measured.size;
    entry.files = measured.files;
    std::error_code dir_ec;
    entry.dir = fs::is_directory(it->path(), dir_ec);
    entry.rule = default_rule_for(entry.name);
    if (rules) {
      // The pack's own rule wins whatever it is, skip included.
      if (auto found = rules->find(entry.name); found != rules->end()) entry.rule = found->second;
    }
    entries.push_back(std::move(entry));
  }
  if (ec) return io_error(ec);
  std::stable_sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) {
    bool a_skip = a.rule == PackRule::Skip;
    bool b_skip = b.rule == PackRule::Skip;
    if (a_skip != b_skip) return b_skip;
    return a.name < b.name;
  });
  return entries;
}

json::Ordered scan_entry_to_json(const ScanEntry& entry) {
  json::Ordered o = json::Ordered::object();
  o["name"] = entry.name;
  o["dir"] = entry.dir;
  o["size"] = entry.size;
  o["files"] = entry.files;
  o["rule"] = pack_rule_text(entry.rule);
  return o;
}

json::Ordered scan_entries_to_json(const std::vector<ScanEntry>& entries) {
  json::Ordered out = json::Ordered::array();
  for (const ScanEntry& e : entries) out.push_back(scan_entry_to_json(e));
  return out;
}

Result<json::Ordered> admin_scan_result(const fs::path& path) {
  auto entries = scan_pack_folder(path);
  if (!entries) return std::move(entries).error();
  return scan_entries_to_json(*entries);
}

}  // namespace arvolet
