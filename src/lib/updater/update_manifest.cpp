#include "lib/updater/update_manifest.h"

#include <map>

#include "common/json/record.h"
#include "lib/updater/semver.h"

namespace arvolet::updater {

namespace {

struct Entry {
  std::string url;
  std::string signature;
};

Result<void> from_json(const json::Value& v, Entry& out) {
  json::Record r(v, "struct PlatformEntry");
  r.required("url", out.url).required("signature", out.signature);
  return r.finish();
}

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, Entry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

Result<void> from_json(const json::Value& v, Manifest& out) {
  json::Record r(v, "struct UpdateManifest");
  r.required("version", out.version)
      .optional("notes", out.notes)
      .optional("pub_date", out.pub_date)
      .optional("platforms", out.platforms)
      .optional("url", out.url)
      .optional("signature", out.signature);
  return r.finish();
}

}  // namespace

Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view text, std::string_view source,
                                                        std::string_view current, std::string_view platform_key) {
  const std::string context = "некорректный манифест обновления " + std::string(source);
  auto manifest = json::parse_as<Manifest>(text);
  if (!manifest) return std::move(manifest).error().wrap(context);
  auto offered = parse_semver(manifest->version);
  if (!offered) return Error::msg("«" + manifest->version + "» не семантическая версия").wrap(context);
  auto running = parse_semver(current);
  if (!running) return Error::msg("«" + std::string(current) + "» не семантическая версия").wrap(context);
  if (compare_semver(*offered, *running) <= 0) return std::optional<UpdateOffer>();

  UpdateOffer offer{manifest->version, manifest->notes, manifest->pub_date, {}, {}};
  const Entry* entry = nullptr;
  if (manifest->platforms) {
    auto it = manifest->platforms->find(std::string(platform_key));
    if (it != manifest->platforms->end()) entry = &it->second;
  }
  if (entry) {
    offer.url = entry->url;
    offer.signature = entry->signature;
  } else if (manifest->url && manifest->signature) {
    offer.url = *manifest->url;
    offer.signature = *manifest->signature;
  } else {
    return Error::msg("в манифесте обновления нет сборки для " + std::string(platform_key));
  }
  if (!offer.url.starts_with("https://"))
    return Error::msg("адрес сборки должен начинаться с https://: " + offer.url).wrap(context);
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace arvolet::updater
