// Choosing a mod loader's version when the author names none: Forge's
// promotions, the newest NeoForge release for a game version, the first stable
// Fabric or Quilt loader. All pure; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json/dom.h"

namespace arvolet {

// Forge's promotions document: "<mc>-recommended" and "<mc>-latest" to Forge
// versions.
struct ForgePromotions {
  std::map<std::string, std::string> promos;
};

// NeoForge's version list, in the repository's order.
struct NeoForgeVersions {
  std::vector<std::string> versions;
};

// Readers: one required key each; other keys ignored.
Result<void> from_json(const json::Value& v, ForgePromotions& out);
Result<void> from_json(const json::Value& v, NeoForgeVersions& out);

// The text every NeoForge version for `mc` begins with: "1.21.1" → "21.1.",
// "1.21" → "21.0.", "26.1" → "26.1.0.", "26.1.2" → "26.1.2.".
std::string neoforge_prefix(std::string_view mc);

// Orders two loader versions by the numbers before their first "-", piece by
// piece ("21.1.10" after "21.1.9"); a piece that is not a number counts as 0,
// and a key that is a prefix of the other is the smaller. Gives <0, 0 or >0.
int compare_loader_versions(std::string_view a, std::string_view b);

// The recommended Forge version for `mc`, else the latest; none when the
// promotions have neither.
std::optional<std::string> forge_promoted_version(const ForgePromotions& promotions, std::string_view mc);

// The greatest NeoForge version with neoforge_prefix(mc) that is neither a
// beta nor an alpha, else the greatest one with the prefix; none when no
// version has it. Versions that compare equal keep the list's order.
std::optional<std::string> choose_neoforge_version(const std::vector<std::string>& versions, std::string_view mc);

// The `loader.version` of the first element of a Fabric or Quilt loader list
// that is stable: by its boolean `loader.stable`, else when the version holds
// neither "beta" nor "pre". Elements without an object `loader` holding a text
// `version` do not count. None when no element is taken.
std::optional<std::string> choose_stable_loader(const std::vector<json::Value>& list);

}  // namespace arvolet
