/*
 * Fills an Endpoints from a table that ties each environment variable to a default URL and to the
 * field it sets. endpoints_from_env takes its lookup as a parameter, so it can run without the
 * real environment; endpoints() runs it once over the process environment.
 */
#include "common/net/endpoints.h"

#include "platform/platform.h"

namespace arvolet::net {

namespace {

struct Entry {
  const char* variable;
  const char* fallback;
  // A pointer to member lets one loop fill every field; a new endpoint needs its field and a row
  // here.
  std::string Endpoints::*field;
};

constexpr Entry kEntries[] = {
    {"ARVOLET_URL_VENDOR_META", "https://piston-meta.mojang.com", &Endpoints::vendor_meta},
    {"ARVOLET_URL_VENDOR_RESOURCES", "https://resources.download.minecraft.net", &Endpoints::vendor_resources},
    {"ARVOLET_URL_VENDOR_LIBRARIES", "https://libraries.minecraft.net", &Endpoints::vendor_libraries},
    {"ARVOLET_URL_MODRINTH", "https://api.modrinth.com", &Endpoints::modrinth},
    {"ARVOLET_URL_FABRIC", "https://meta.fabricmc.net", &Endpoints::fabric},
    {"ARVOLET_URL_QUILT", "https://meta.quiltmc.org", &Endpoints::quilt},
    {"ARVOLET_URL_FORGE_PROMOTIONS", "https://files.minecraftforge.net", &Endpoints::forge_promotions},
    {"ARVOLET_URL_FORGE_MAVEN", "https://maven.minecraftforge.net", &Endpoints::forge_maven},
    {"ARVOLET_URL_NEOFORGE_MAVEN", "https://maven.neoforged.net", &Endpoints::neoforge_maven},
    {"ARVOLET_URL_INJECTOR", "https://authlib-injector.yushi.moe", &Endpoints::injector},
};

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

Endpoints endpoints_from_env(const EnvGetter& getenv) {
  Endpoints out;
  for (const Entry& e : kEntries) {
    std::optional<std::string> value = getenv(e.variable);
    // The empty check comes first, so an empty variable falls back to the default. Defaults are
    // trimmed as well.
    out.*e.field = without_trailing_slashes(value && !value->empty() ? std::move(*value) : e.fallback);
  }
  return out;
}

// Initialization of a local static runs once, and other threads wait for it; changes to the
// environment after that are not seen.
const Endpoints& endpoints() {
  // Read wide on Windows: a mirror's address may hold any character.
  static const Endpoints kFromProcess = endpoints_from_env([](std::string_view name) {
    // The copy gives the C-string call a terminating zero, which a string_view does not promise.
    return platform::environment_variable(std::string(name).c_str());
  });
  return kFromProcess;
}

}  // namespace arvolet::net
