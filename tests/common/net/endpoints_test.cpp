/*
 * Checks how the service addresses are chosen from the environment: a built-in default for each,
 * replaced when its variable is set to a non-empty value. The environment is passed in as a lookup
 * function, so the tests feed it from a map and don't touch the process's real variables.
 */
#include "common/net/endpoints.h"

#include <gtest/gtest.h>

#include <map>

namespace arvolet::net {
namespace {

// The getter owns the map, so it stays valid after this call returns. std::less<> lets find take
// the string_view without building a string.
EnvGetter from(std::map<std::string, std::string, std::less<>> env) {
  return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Endpoints, DefaultsAreThePublicServicesOverHttps) {
  Endpoints e = endpoints_from_env(from({}));
  // The rows refer into e, which has to outlive the table.
  struct Case {
    const std::string& value;
    const char* expected;
  } cases[] = {
      {e.vendor_meta, "https://piston-meta.mojang.com"},
      {e.vendor_resources, "https://resources.download.minecraft.net"},
      {e.vendor_libraries, "https://libraries.minecraft.net"},
      {e.modrinth, "https://api.modrinth.com"},
      {e.fabric, "https://meta.fabricmc.net"},
      {e.quilt, "https://meta.quiltmc.org"},
      {e.forge_promotions, "https://files.minecraftforge.net"},
      {e.forge_maven, "https://maven.minecraftforge.net"},
      {e.neoforge_maven, "https://maven.neoforged.net"},
      {e.injector, "https://authlib-injector.yushi.moe"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST(Endpoints, EachVariableOverridesItsOwnUrlWithoutTrailingSlash) {
  struct Case {
    const char* variable;
    // A pointer to member lets one row read the same field from both the changed and the default
    // Endpoints.
    std::string Endpoints::*field;
  } cases[] = {
      {"ARVOLET_URL_VENDOR_META", &Endpoints::vendor_meta},
      {"ARVOLET_URL_VENDOR_RESOURCES", &Endpoints::vendor_resources},
      {"ARVOLET_URL_VENDOR_LIBRARIES", &Endpoints::vendor_libraries},
      {"ARVOLET_URL_MODRINTH", &Endpoints::modrinth},
      {"ARVOLET_URL_FABRIC", &Endpoints::fabric},
      {"ARVOLET_URL_QUILT", &Endpoints::quilt},
      {"ARVOLET_URL_FORGE_PROMOTIONS", &Endpoints::forge_promotions},
      {"ARVOLET_URL_FORGE_MAVEN", &Endpoints::forge_maven},
      {"ARVOLET_URL_NEOFORGE_MAVEN", &Endpoints::neoforge_maven},
      {"ARVOLET_URL_INJECTOR", &Endpoints::injector},
  };
  const Endpoints defaults = endpoints_from_env(from({}));
  for (const Case& c : cases) {
    // Two slashes at the end show that they are all stripped, not just one, while the path before
    // them stays.
    Endpoints e = endpoints_from_env(from({{c.variable, "http://127.0.0.1:8080/mirror//"}}));
    EXPECT_EQ(e.*c.field, "http://127.0.0.1:8080/mirror") << c.variable;
    // Only that one moved.
    for (const Case& other : cases) {
      if (other.field != c.field) {
        EXPECT_EQ(e.*other.field, defaults.*other.field) << c.variable;
      }
    }
  }
}

TEST(Endpoints, EmptyVariableCountsAsUnset) {
  Endpoints e = endpoints_from_env(from({{"ARVOLET_URL_MODRINTH", ""}}));
  EXPECT_EQ(e.modrinth, "https://api.modrinth.com");
}

}  // namespace
}  // namespace arvolet::net
