/*
 * Maps a loader to Modrinth's names for it, with the JSON text built from that same list so the
 * two agree, and derives the API base from the endpoints.
 */
#include "authoring/modrinth_api.h"

#include "common/json/write.h"

namespace arvolet {

std::string modrinth_api_base(const net::Endpoints& endpoints) { return endpoints.modrinth + "/v2"; }

std::vector<std::string> modrinth_loaders(Loader loader) {
  switch (loader) {
    case Loader::Vanilla:
      return {};
    case Loader::Fabric:
      return {"fabric"};
    case Loader::Quilt:
      return {"quilt", "fabric"};
    case Loader::Forge:
      return {"forge"};
    case Loader::NeoForge:
      return {"neoforge"};
  }
  // Reached only by a value outside the cases above, which then yields no names.
  return {};
}

std::string modrinth_loaders_json(Loader loader) {
  std::string out = "[";
  for (const std::string& name : modrinth_loaders(loader)) {
    // Size 1 means only the bracket is written, so the first name gets no comma.
    if (out.size() > 1) out += ',';
    json::append_string(out, name);
  }
  return out + "]";
}

}  // namespace arvolet
