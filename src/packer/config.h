// `packer.json`, the console tool's configuration: the pack's name and ticker,
// the output folder, the Modrinth switch, the authentication server, the
// newest launcher release and one build-core input per profile. Read strictly
// (common/json/record.h): unknown keys are ignored at every level, a known key
// twice, a missing required key, null where it is not allowed and a number
// that is not an unsigned 32-bit integer make the file invalid.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/profile_config.h"
#include "common/error.h"
#include "common/formats/pack_index.h"
#include "common/json/record.h"

namespace arvolet {

// Readers of the build core's input records as packer.json writes them; type
// errors name "struct ProfileConfig" and "struct OptionalConfig". Keys left out
// take their defaults: the eight include entries, strict ["mods"], once
// ["options.txt", "servers.dat"], the eight libraryExclude globs. Pure.
Result<void> from_json(const json::Value& v, OptionalConfig& out);
Result<void> from_json(const json::Value& v, ProfileConfig& out);

}  // namespace arvolet

namespace arvolet::packer {

// The `auth` section.
struct AuthPackerConfig {
  std::string url;                      // checked and normalised by the build
  std::optional<std::string> injector;  // a local jar, below the base folder unless absolute
  bool operator==(const AuthPackerConfig&) const = default;
};

// The whole file.
struct PackerConfig {
  std::string name;
  std::optional<std::string> message;
  std::optional<LauncherRelease> launcher;
  std::optional<AuthPackerConfig> auth;
  std::string output = "out";  // below the base folder unless absolute
  bool modrinth = true;
  std::vector<ProfileConfig> profiles;
  bool operator==(const PackerConfig&) const = default;
};

// A configuration and the folder its paths are relative to.
struct LoadedConfig {
  PackerConfig config;
  // The folder part of the path as typed, "." for a bare file name.
  std::filesystem::path base;
  // One line per key that no record of the file knows, in file order:
  // "внимание: в {path} неизвестный ключ «{key}» (строка {L}, столбец {C})
  // пропущен — может быть, «{nearest}»?". Unknown keys are allowed; a
  // misspelt one would otherwise change the build without a word.
  std::vector<std::string> warnings;
};

// The text `packer init` writes: a sample with one profile (1079 bytes, a
// line feed after every line).
extern const std::string_view kSampleConfig;

// The default of `output`: "out".
std::string_view default_output();

// Readers by the record rules; type errors name "struct AuthPackerConfig" and
// "struct PackerConfig". Pure.
Result<void> from_json(const json::Value& v, AuthPackerConfig& out);
Result<void> from_json(const json::Value& v, PackerConfig& out);

// Reads the file at `path` (as typed on the command line). Fails with "нет
// {path}: создай его командой `packer init`" over the system's error when it
// cannot be read or is not UTF-8, and with "ошибка в {path}" over the reader's
// message (with line and column) when its content is invalid. Nothing else is
// checked here: ids, the auth address and work folders are the build's. The
// keys it skipped come back as warnings. Blocks for the read; any thread.
Result<LoadedConfig> read_packer_config(const std::filesystem::path& path);

}  // namespace arvolet::packer
