// The base URLs of the outside services the program talks to. Each has the
// public service as its default and can be pointed elsewhere (a mirror, a test
// server on 127.0.0.1) by an environment variable ARVOLET_URL_<NAME>.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace arvolet::net {

// Scheme and host (and a path prefix, for a mirror), never with a trailing
// "/": callers append paths that begin with "/".
struct Endpoints {
  std::string vendor_meta;       // VENDOR_META: version list, Java runtime index
  std::string vendor_resources;  // VENDOR_RESOURCES: asset objects
  std::string vendor_libraries;  // VENDOR_LIBRARIES: game libraries
  std::string modrinth;          // MODRINTH: Modrinth API
  std::string fabric;            // FABRIC: Fabric loader metadata
  std::string quilt;             // QUILT: Quilt loader metadata
  std::string forge_promotions;  // FORGE_PROMOTIONS: Forge's recommended builds
  std::string forge_maven;       // FORGE_MAVEN: Forge installers
  std::string neoforge_maven;    // NEOFORGE_MAVEN: NeoForge installers
  std::string injector;          // INJECTOR: the authentication agent's releases
};

// Looks up an environment variable by name; none when it is not set.
using EnvGetter = std::function<std::optional<std::string>(std::string_view name)>;

// The endpoints with every ARVOLET_URL_<NAME> that `getenv` gives in place of
// its default. An empty value counts as unset; trailing "/" are dropped.
// Cannot fail; the values are not checked. Pure apart from `getenv`.
Endpoints endpoints_from_env(const EnvGetter& getenv);

// The program's endpoints, read from the process environment on the first
// call and kept. Any thread.
const Endpoints& endpoints();

}  // namespace arvolet::net
