// The build core's input for one profile: what `packer.json` gives per
// profile, or what publishing assembles from an administered pack.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arvolet {

// One optional group of game files that the player may switch on or off.
struct OptionalConfig {
  std::string id;
  std::string name;
  std::string description;
  bool defaultOn = false;          // key "default"
  std::vector<std::string> files;  // globs over paths below the work folder
  bool operator==(const OptionalConfig&) const = default;
};

// One profile to build. Paths are UTF-8 texts; globs are matched against
// "/"-separated paths below the work folder (compile_globs).
struct ProfileConfig {
  std::string id;
  std::string title;
  std::string description;
  std::string workspace;  // below the base folder unless absolute
  std::string version;    // the first version document of the chain
  std::vector<std::string> include;
  std::vector<std::string> strict;  // copied into the manifest as they are
  std::vector<std::string> once;
  std::vector<std::string> exclude;
  std::vector<OptionalConfig> optionals;
  std::optional<std::string> server;
  std::optional<std::string> background;  // below the base folder unless absolute
  std::optional<std::uint32_t> recommendedRamMb;
  std::vector<std::string> jvmArgs;
  std::vector<std::string> libraryExclude;  // globs below the work folder's libraries/
  bool operator==(const ProfileConfig&) const = default;
};

// Files under a work folder's libraries/ that loader installers leave for
// themselves (their tools and caches) and the game never loads: the default
// of `libraryExclude` in packer.json and what publishing always uses.
inline constexpr std::array<std::string_view, 8> kDefaultLibraryExclude = {
    "net/neoforged/installertools/**",
    "net/neoforged/AutoRenamingTool/**",
    "net/minecraftforge/installertools/**",
    "net/minecraftforge/jarsplitter/**",
    "net/minecraftforge/binarypatcher/**",
    "net/minecraftforge/ForgeAutoRenamingTool/**",
    "net/md-5/SpecialSource/**",
    "**/*.cache",
};

// kDefaultLibraryExclude as a list, in its order. Pure; any thread.
inline std::vector<std::string> default_library_exclude() {
  return {kDefaultLibraryExclude.begin(), kDefaultLibraryExclude.end()};
}

}  // namespace arvolet
