#include "launcher/state/settings.h"

#include <algorithm>
#include <system_error>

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

Settings load_settings(const fs::path& data_dir) {
  auto text = read_file(data_dir / "settings.json");
  if (!text) return Settings::defaults();
  auto v = json::parse(*text);
  if (!v) return Settings::defaults();
  auto s = read_settings(*v);
  return s ? std::move(s).value() : Settings::defaults();
}

Result<void> save_settings_file(const fs::path& data_dir, const Settings& s) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return io_error(ec);
  return write_file_atomic(data_dir / "settings.json", json::to_file_text(settings_to_json(s)));
}

}  // namespace arvolet
