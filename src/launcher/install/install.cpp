#include "launcher/install/install.h"

namespace arvolet {

std::filesystem::path version_file_path(const std::filesystem::path& data_dir, std::string_view version_id) {
  const std::string v(version_id);
  return data_dir / "versions" / v / (v + ".jar");
}

Result<std::filesystem::path> install_profile(const InstallRequest&) {
  return Error::msg("установка профиля ещё не готова в этой версии лаунчера");
}

}  // namespace arvolet
