#include "common/formats/asset_index.h"

namespace arvolet {

Result<void> from_json(const json::Value& v, AssetObject& out) {
  json::Record r(v, "struct AssetObject");
  r.required("hash", out.hash).required("size", out.size);
  return r.finish();
}

Result<void> from_json(const json::Value& v, AssetIndex& out) {
  json::Record r(v, "struct AssetIndex");
  r.required("objects", out.objects)
      .optional("virtual", out.is_virtual)
      .optional("map_to_resources", out.map_to_resources);
  return r.finish();
}

Result<AssetIndex> parse_asset_index(std::string_view bytes) { return json::parse_as<AssetIndex>(bytes); }

}  // namespace arvolet
