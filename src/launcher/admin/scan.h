// The scan of a game folder: its top-level entries, each measured and given
// its distribution rule, as the administration panel lists them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json/write.h"
#include "launcher/admin/pack_rules.h"

namespace arvolet {

// One top-level entry of a scanned folder.
struct ScanEntry {
  std::string name;         // the file name as UTF-8, ill-formed bytes as U+FFFD
  std::uint64_t size = 0;   // bytes of the regular files at and below the entry
  std::uint64_t files = 0;  // number of those files
  bool dir = false;         // a directory, or a link to one
  PackRule rule = PackRule::Skip;
  bool operator==(const ScanEntry&) const = default;
};

// What measure_tree counts.
struct TreeSize {
  std::uint64_t size = 0;
  std::uint64_t files = 0;
  bool operator==(const TreeSize&) const = default;
};

// Bytes and number of the regular files at and below `path`, depth
// unlimited. `path` itself is followed when it is a link; links below it
// are neither followed nor counted. Items that cannot be read count as
// nothing (a file whose size cannot be read counts with size 0); never
// fails. Reads sizes only. Any thread.
TreeSize measure_tree(const std::filesystem::path& path);

// The entries of `folder` except excluded names (is_excluded_name), each
// measured with measure_tree, its rule taken from `rules` (none: nullptr) when that holds
// the exact name and from default_rule_for otherwise. Sorted stably: the
// entries whose rule is not skip first, each group by name in byte order.
// Fails with "не удалось открыть {}" (the folder) over the system's message
// when the folder cannot be opened, and with the system's message alone when
// reading the listing fails; trouble below an entry never fails it. Any
// thread; blocks for the whole walk.
Result<std::vector<ScanEntry>> scan_pack_folder(const std::filesystem::path& folder,
                                                const std::map<std::string, PackRule>* rules = nullptr);

// {name, dir, size, files, rule}. Pure.
json::Ordered scan_entry_to_json(const ScanEntry& entry);

// The entries as a JSON array. Pure.
json::Ordered scan_entries_to_json(const std::vector<ScanEntry>& entries);

// The result of the panel's folder scan: scan_pack_folder of `path` as given
// (anywhere on the machine) with the default rules only, as a JSON array.
// Fails as scan_pack_folder does. Any thread.
Result<json::Ordered> admin_scan_result(const std::filesystem::path& path);

}  // namespace arvolet
