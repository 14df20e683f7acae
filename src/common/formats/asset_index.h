// The game vendor's asset index (`assets/indexes/<id>.json`): the game's
// resource files by name. Only read, by the common JSON record rules
// (json/record.h); names, hashes and sizes are given as read, unchecked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/record.h"

namespace arvolet {

// One resource file.
struct AssetObject {
  std::string hash;        // SHA-1 of the content, also its name in the content store
  std::uint64_t size = 0;  // bytes
  bool operator==(const AssetObject&) const = default;
};

// The whole index.
struct AssetIndex {
  std::map<std::string, AssetObject> objects;  // asset name ("a/b.ogg") to file
  bool is_virtual = false;        // key "virtual": files go under assets/virtual/<id>
  bool map_to_resources = false;  // files go under the game folder's resources/
  bool operator==(const AssetIndex&) const = default;
};

// Readers by the record rules; "objects" is a map (a repeated name keeps the
// later entry). Pure; any thread.
Result<void> from_json(const json::Value& v, AssetObject& out);
Result<void> from_json(const json::Value& v, AssetIndex& out);

// Reads a whole asset-index file: exactly one JSON value, only white space
// after it. Fails with the JSON reader's error (line and column) and nothing
// of its own. Pure; any thread.
Result<AssetIndex> parse_asset_index(std::string_view bytes);

}  // namespace arvolet
