// The pack index (`index.json` at a pack's root) and its parts, with the
// launcher's cached copy of it. Every record reads by the common JSON record
// rules (json/record.h); writers keep each record's key order and leave out
// keys that are only written when set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json/record.h"
#include "common/json/write.h"

namespace arvolet {

// A downloadable file whose place its holder fixes.
struct FileRef {
  std::string sha1;         // 40 hex digits
  std::uint64_t size = 0;   // bytes
  std::string url;          // absolute, or relative to the pack base
  bool operator==(const FileRef&) const = default;
};

// A group of files the player may switch on or off.
struct OptionalGroup {
  std::string id;
  std::string name;
  std::string description;   // "" when absent
  bool defaultOn = false;   // key "default"
  bool operator==(const OptionalGroup&) const = default;
};

// A launcher release the pack recommends.
struct LauncherRelease {
  std::string version;
  std::string url;
  bool operator==(const LauncherRelease&) const = default;
};

// The pack's authentication server and the injector jar the game starts with.
struct AuthConfig {
  std::string url;
  FileRef injector;
  bool operator==(const AuthConfig&) const = default;
};

// One profile as the index lists it.
struct ProfileSummary {
  std::string id;
  std::string title;
  std::string description;  // "" when absent
  std::string minecraft;
  std::string loader;
  std::string manifest;     // URL or path of the profile manifest
  std::string sha1;         // of the manifest's bytes
  std::optional<std::string> server;
  std::optional<std::uint32_t> recommendedRamMb;
  std::uint32_t mods = 0;
  std::vector<OptionalGroup> optionals;
  std::optional<std::string> background;
  bool operator==(const ProfileSummary&) const = default;
};

// The whole index.
struct PackIndex {
  std::uint32_t format = 0;
  std::string name;
  std::optional<std::string> message;
  std::optional<LauncherRelease> launcher;
  std::optional<AuthConfig> auth;
  std::vector<ProfileSummary> profiles;
  bool operator==(const PackIndex&) const = default;
};

// The launcher's last good copy of the index, `cache/index.json`.
struct CachedIndex {
  std::string packUrl;  // the pack URL setting, trimmed, as it was when fetched
  PackIndex index;
  bool operator==(const CachedIndex&) const = default;
};

// Readers by the record rules; type errors name "struct FileRef" and so on.
Result<void> from_json(const json::Value& v, FileRef& out);
Result<void> from_json(const json::Value& v, OptionalGroup& out);
Result<void> from_json(const json::Value& v, LauncherRelease& out);
Result<void> from_json(const json::Value& v, AuthConfig& out);
Result<void> from_json(const json::Value& v, ProfileSummary& out);
Result<void> from_json(const json::Value& v, PackIndex& out);
Result<void> from_json(const json::Value& v, CachedIndex& out);

// The records as JSON values in their key order (for the file and compact forms).
json::Ordered to_json(const FileRef& r);
json::Ordered to_json(const OptionalGroup& r);
json::Ordered to_json(const LauncherRelease& r);
json::Ordered to_json(const AuthConfig& r);
json::Ordered to_json(const ProfileSummary& r);
json::Ordered to_json(const PackIndex& r);
json::Ordered to_json(const CachedIndex& r);

// Reads a PackIndex from a parsed value; the reader's error (with line and
// column) and nothing of its own on failure. A `format` of 2 or more is not
// an error here. Pure.
Result<PackIndex> parse_pack_index(const json::Value& v);

// Appends the compact JSON text of `index` to `out`. Cannot fail. Pure.
void write_pack_index(const PackIndex& index, std::string& out);

// The compact text of a cached index: {"packUrl":…,"index":…}. Pure.
std::string write_cached_index(const CachedIndex& cached);

// Reads a whole `cache/index.json` document. Pure.
Result<CachedIndex> parse_cached_index(std::string_view text);

}  // namespace arvolet
