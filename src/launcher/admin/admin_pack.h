// The records of an administered pack: its description as stored in
// meta.json (AdminPack), the Modrinth origin of its files (ModrinthFile) and
// the argument that creates a pack (NewPack). Reading follows the common
// record rules (json/record.h); writing puts every key, null for a value
// that is none, in the records' own key order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/json/record.h"
#include "common/json/write.h"
#include "common/loader.h"
#include "launcher/admin/pack_rules.h"

namespace arvolet {

// A pack file that came from Modrinth.
struct ModrinthFile {
  std::string projectId;
  std::string title;
  std::optional<std::string> iconUrl;
  std::string version;  // Modrinth's version number of the file
  bool operator==(const ModrinthFile&) const = default;
};

// One administered pack, as stored in `<data>/admin/<id>/meta.json`.
struct AdminPack {
  std::string id;  // also the folder name and the published profile's id
  std::string title;
  std::string description;  // "" when absent
  std::string minecraft;    // the game version id
  Loader loader = Loader::Vanilla;
  std::optional<std::string> versionId;  // what the loader installation made in ws/versions
  std::optional<std::string> server;
  std::optional<std::uint32_t> recommendedRamMb;
  std::map<std::string, PackRule> rules;         // top-level name of ws → rule
  std::map<std::string, ModrinthFile> modrinth;  // "<folder>/<file name>" → origin
  bool operator==(const AdminPack&) const = default;
};

// The argument of pack creation; all three keys required.
struct NewPack {
  std::string title;      // as typed; the creator trims it
  std::string minecraft;  // the game version id
  Loader loader = Loader::Vanilla;
  bool operator==(const NewPack&) const = default;
};

// Readers; type errors name "struct ModrinthFile" and so on. Pure.
Result<void> from_json(const json::Value& v, ModrinthFile& out);
Result<void> from_json(const json::Value& v, AdminPack& out);
Result<void> from_json(const json::Value& v, NewPack& out);

// {projectId, title, iconUrl (null when none), version}. Pure.
json::Ordered modrinth_file_to_json(const ModrinthFile& file);

// All ten keys in order: id, title, description, minecraft, loader,
// versionId, server, recommendedRamMb, rules, modrinth; null for none;
// `rules` and `modrinth` always objects with their keys in byte order.
// Pure.
json::Ordered admin_pack_to_json(const AdminPack& pack);

// Appends the key "recommendedRamMb" with the number, or null, to `object`.
// Pure.
void write_recommended_ram_field(json::Ordered& object, std::optional<std::uint32_t> ram_mb);

// The bytes of meta.json: the record indented by two spaces, no final
// newline. Pure.
std::string admin_pack_file_text(const AdminPack& pack);

}  // namespace arvolet
