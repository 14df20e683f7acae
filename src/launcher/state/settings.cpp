#include "launcher/state/settings.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/json/record.h"
#include "platform/platform.h"

// A host nobody here runs would hand a pack (code) to every fresh install:
// none unless the build names one.
#ifndef ARVOLET_DEFAULT_PACK_URL
#define ARVOLET_DEFAULT_PACK_URL ""
#endif

namespace arvolet {

namespace fs = std::filesystem;

const char* const kDefaultPackUrl = ARVOLET_DEFAULT_PACK_URL;

std::uint32_t default_ram_mb(std::uint64_t total_mb) {
  auto half = static_cast<std::uint32_t>(total_mb / 2);
  std::uint32_t m = std::min<std::uint32_t>(half, 4096) & ~std::uint32_t{511};
  return m > 1024 ? m : 1024;
}

std::uint32_t default_ram_mb() { return default_ram_mb(platform::total_memory_mb()); }

Settings Settings::defaults() {
  Settings s;
  s.ramMb = default_ram_mb();
  s.packUrl = kDefaultPackUrl;
  return s;
}

Result<Settings> read_settings(const json::Value& v) {
  Settings s;
  s.packUrl = kDefaultPackUrl;
  json::Record r(v, "struct Settings");
  r.optional("nickname", s.nickname)
      .optional("ramMb", s.ramMb)
      .optional("packUrl", s.packUrl)
      .optional("javaPath", s.javaPath)
      .optional("jvmArgs", s.jvmArgs)
      .optional("selectedProfile", s.selectedProfile)
      .optional("optionals", s.optionals)
      .optional("hideOnLaunch", s.hideOnLaunch)
      .optional("autoJoin", s.autoJoin);
  if (auto f = r.finish(); !f) return std::move(f).error();
  // The machine's memory only matters when the key is missing.
  if (!v.find("ramMb")) s.ramMb = default_ram_mb();
  return s;
}

Result<void> from_json(const json::Value& v, Settings& out) {
  auto s = read_settings(v);
  if (!s) return std::move(s).error();
  out = std::move(s).value();
  return ok();
}

json::Ordered settings_to_json(const Settings& s) {
  json::Ordered optionals = json::Ordered::object();
  for (const auto& [profile, groups] : s.optionals) {
    json::Ordered g = json::Ordered::object();
    for (const auto& [id, on] : groups) g[id] = on;
    optionals[profile] = std::move(g);
  }
  json::Ordered o = json::Ordered::object();
  o["nickname"] = s.nickname;
  o["ramMb"] = s.ramMb;
  o["packUrl"] = s.packUrl;
  o["javaPath"] = s.javaPath;
  o["jvmArgs"] = s.jvmArgs;
  o["selectedProfile"] = s.selectedProfile ? json::Ordered(*s.selectedProfile) : json::Ordered(nullptr);
  o["optionals"] = std::move(optionals);
  o["hideOnLaunch"] = s.hideOnLaunch;
  o["autoJoin"] = s.autoJoin;
  return o;
}

namespace {

constexpr const char* kSettingsFile = "settings.json";

// "ramMb — invalid type: …": one reset key and why, for the notice.
void note_reset(std::vector<std::string>& reset, std::string_view key, const Error& why) {
  reset.push_back(std::string(key) + " — " + error_chain(why));
}

// The value of `key` in the object `v`, or null when it is missing. A key
// written twice has no value the player clearly meant: it counts as wrong.
Result<const json::Value*> member(const json::Value& v, std::string_view key) {
  const json::Value* found = nullptr;
  for (const json::Member& m : v.members()) {
    if (m.key != key) continue;
    if (found) return Error::msg(json::at("duplicate field `" + m.key + "`", m.key_pos));
    found = &m.value;
  }
  return found;
}

// One key on its own: a wrong value leaves `out` at its default.
template <class T>
void read_key(const json::Value& v, std::string_view key, T& out, std::vector<std::string>& reset) {
  auto found = member(v, key);
  if (!found) return note_reset(reset, key, found.error());
  if (!*found) return;
  T value{};
  if (auto r = json::from_json(**found, value); !r) return note_reset(reset, key, r.error());
  out = std::move(value);
}

// "optionals" entry by entry: one wrong choice costs that choice alone.
void read_optionals(const json::Value& v, Settings& s, std::vector<std::string>& reset) {
  auto found = member(v, "optionals");
  if (!found) return note_reset(reset, "optionals", found.error());
  if (!*found) return;
  const json::Value& all = **found;
  if (all.kind() != json::Kind::Object) return note_reset(reset, "optionals", json::invalid_type(all, "a map"));
  for (const json::Member& profile : all.members()) {
    const std::string where = "optionals." + profile.key;
    if (profile.value.kind() != json::Kind::Object) {
      note_reset(reset, where, json::invalid_type(profile.value, "a map"));
      continue;
    }
    std::map<std::string, bool> groups;
    for (const json::Member& group : profile.value.members()) {
      bool on = false;
      if (auto r = json::from_json(group.value, on); !r) {
        note_reset(reset, where + "." + group.key, r.error());
        continue;
      }
      groups.insert_or_assign(group.key, on);
    }
    s.optionals.insert_or_assign(profile.key, std::move(groups));
  }
}

Settings read_leniently(const json::Value& v, std::vector<std::string>& reset) {
  Settings s = Settings::defaults();
  read_key(v, "nickname", s.nickname, reset);
  read_key(v, "ramMb", s.ramMb, reset);
  read_key(v, "packUrl", s.packUrl, reset);
  read_key(v, "javaPath", s.javaPath, reset);
  read_key(v, "jvmArgs", s.jvmArgs, reset);
  read_key(v, "selectedProfile", s.selectedProfile, reset);
  read_optionals(v, s, reset);
  read_key(v, "hideOnLaunch", s.hideOnLaunch, reset);
  read_key(v, "autoJoin", s.autoJoin, reset);
  return s;
}

// Why `bytes` cannot be read as a settings object at all; none when it can.
std::optional<Error> parse_failure(std::string_view bytes, json::Value* parsed = nullptr) {
  auto v = json::parse(bytes);
  if (!v) return std::move(v).error();
  if (v->kind() != json::Kind::Object) return json::invalid_type(*v, "struct Settings");
  if (parsed) *parsed = std::move(*v);
  return std::nullopt;
}

}  // namespace

LoadedSettings load_settings(const fs::path& data_dir) {
  const fs::path file = data_dir / kSettingsFile;
  const std::string shown = path_utf8(file);
  const std::string defaults = "Все настройки сброшены к значениям по умолчанию.";
  auto there = platform::entry_kind(file);
  if (there && *there == platform::EntryKind::Missing) return {Settings::defaults(), std::nullopt};
  auto text = read_file(file);
  if (!text) {
    return {Settings::defaults(),
            "Не удалось прочитать файл настроек " + shown + ": " + error_chain(text.error()) + ". " + defaults};
  }
  if (text->empty()) return {Settings::defaults(), "Файл настроек " + shown + " пуст. " + defaults};
  json::Value v;
  if (auto failure = parse_failure(*text, &v)) {
    std::string notice = "Файл настроек " + shown + " повреждён: " + error_chain(*failure) + ". " + defaults;
    auto kept = keep_damaged_settings(data_dir, *text);
    if (kept) {
      notice += " Прежний файл сохранён как " + path_utf8(*kept) + ".";
    } else {
      notice += " Сохранить копию прежнего файла не удалось (" + error_chain(kept.error()) +
                "), поэтому он не будет перезаписан.";
    }
    return {Settings::defaults(), std::move(notice)};
  }
  std::vector<std::string> reset;
  LoadedSettings loaded{read_leniently(v, reset), std::nullopt};
  if (!reset.empty()) {
    std::string keys;
    for (const std::string& one : reset) keys += (keys.empty() ? "" : "; ") + one;
    loaded.notice = "В файле настроек " + shown + " сброшены к значениям по умолчанию: " + keys +
                    ". Остальные настройки прочитаны.";
  }
  return loaded;
}

Result<fs::path> keep_damaged_settings(const fs::path& data_dir, std::string_view bytes) {
  for (int n = 1; n <= 100; ++n) {
    fs::path kept = data_dir / kSettingsFile;
    kept += n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
    auto there = platform::entry_kind(kept);
    if (!there) return std::move(there).error();
    if (*there == platform::EntryKind::Missing) {
      if (auto w = write_file_atomic(kept, bytes); !w) return std::move(w).error();
      return kept;
    }
    if (auto same = read_file(kept); same && *same == bytes) return kept;
  }
  return Error::msg("слишком много копий повреждённого файла настроек");
}

Result<void> save_settings_file(const fs::path& data_dir, const Settings& s) {
  const fs::path file = data_dir / kSettingsFile;
  const std::string failed = "не удалось сохранить настройки в " + path_utf8(file);
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return io_error(ec).wrap(failed);
  // What is there now is only replaced once it is known or kept: a file the
  // player edited, or that a fault spoilt, is never lost unseen.
  auto there = platform::entry_kind(file);
  if (there && (*there == platform::EntryKind::File || *there == platform::EntryKind::Link)) {
    auto old = read_file(file);
    if (!old) return std::move(old).error().wrap("прежний файл не читается").wrap(failed);
    if (!old->empty() && parse_failure(*old)) {
      if (auto kept = keep_damaged_settings(data_dir, *old); !kept) {
        return std::move(kept).error().wrap("не удалось сохранить копию прежнего файла").wrap(failed);
      }
    }
  }
  if (auto w = write_file_atomic(file, json::to_file_text(settings_to_json(s))); !w) {
    return std::move(w).error().wrap(failed);
  }
  return ok();
}

}  // namespace arvolet
