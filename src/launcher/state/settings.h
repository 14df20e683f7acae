#pragma once
// The player's settings and their file, settings.json in the data folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/json/dom.h"
#include "common/json/write.h"

namespace arvolet {

// The launcher's built-in pack address (a build-time setting).
extern const char* const kDefaultPackUrl;

struct Settings {
  std::string nickname;
  std::uint32_t ramMb = 1024;
  std::string packUrl;
  std::string javaPath;
  std::string jvmArgs;
  std::optional<std::string> selectedProfile;
  // profile id -> optional-group id -> on
  std::map<std::string, std::map<std::string, bool>> optionals;
  bool hideOnLaunch = true;
  bool autoJoin = true;

  // Every key's default, "ramMb" from this machine's memory. Any thread.
  static Settings defaults();
  bool operator==(const Settings&) const = default;
};

// The default memory for the game from the total in MiB: half of it, at most
// 4096, rounded down to 512, at least 1024. Pure.
std::uint32_t default_ram_mb(std::uint64_t total_mb);
// The same for this machine, measured now. Any thread.
std::uint32_t default_ram_mb();

// Reads settings: every key optional (a missing one takes its default),
// unknown keys skipped, a wrong type or a repeated key fails the whole read
// with the JSON reader's message. Pure; any thread.
Result<Settings> read_settings(const json::Value& v);
// The same, for the record readers (a page argument).
Result<void> from_json(const json::Value& v, Settings& out);

// The nine keys in their order; "selectedProfile" null when none.
json::Ordered settings_to_json(const Settings& s);

// settings.json of `data_dir`, or the defaults when it is missing, unreadable
// or not a valid record. Never fails. Any thread.
Settings load_settings(const std::filesystem::path& data_dir);

// Creates `data_dir` when missing and replaces settings.json with `s` in file
// form. Fails with the system's message alone. Any thread.
Result<void> save_settings_file(const std::filesystem::path& data_dir, const Settings& s);

}  // namespace arvolet
