#include "authoring/game_files.h"

namespace arvolet {

Result<std::vector<GameFile>> collect_game_files(const std::filesystem::path&, const ProfileConfig&, BuildOutput&,
                                                 const net::HttpClient&, bool, Console, const net::Endpoints&) {
  return std::vector<GameFile>{};
}

std::vector<std::string> select_modrinth_candidates(const std::vector<CollectedFile>&) { return {}; }

}  // namespace arvolet
