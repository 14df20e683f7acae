#include "launcher/launch/game.h"

namespace arvolet {

Result<void> start_game(const std::shared_ptr<AppHandle>&, const std::shared_ptr<AppState>&,
                        const std::filesystem::path& java, const std::vector<std::string>&,
                        const std::filesystem::path&, bool) {
  return Error::msg("ещё не готово в этой версии лаунчера").wrap("не удалось запустить " + java.string());
}

}  // namespace arvolet
