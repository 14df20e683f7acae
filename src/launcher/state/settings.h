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

// What the start-up read of settings.json gives.
struct LoadedSettings {
  Settings settings;
  // For the page, once: the file, what was wrong in it and where, and what
  // was reset. None when the file was whole or missing.
  std::optional<std::string> notice;
};

// settings.json of `data_dir`, read so that a player's hand edit costs as
// little as it can: a missing file or key takes its default; a key whose
// value is of the wrong type, out of range, or repeated takes its default
// and the rest is read (inside "optionals", only the faulty entry is
// dropped); unknown keys are skipped. A file that cannot be read, or does not
// parse as an object, gives the defaults; one that does not parse is first
// kept beside as it is (keep_damaged_settings). Every fault is told in
// `notice`. Never fails. Any thread.
LoadedSettings load_settings(const std::filesystem::path& data_dir);

// Keeps `bytes`, a settings.json that does not parse, beside it as
// "settings.json.damaged" (or "-2", "-3"… when another copy holds other
// bytes), unless a copy holds these bytes already; gives the copy's path.
// Fails with the system's message. Any thread.
Result<std::filesystem::path> keep_damaged_settings(const std::filesystem::path& data_dir, std::string_view bytes);

// Creates `data_dir` when missing and replaces settings.json with `s` in file
// form. A settings.json there is never replaced unseen: one that does not
// parse is kept beside first, and one that cannot be read stops the save.
// Fails with "не удалось сохранить настройки в {path}" over the system's
// message (or "прежний файл не читается" over it). Any thread.
Result<void> save_settings_file(const std::filesystem::path& data_dir, const Settings& s);

}  // namespace arvolet
