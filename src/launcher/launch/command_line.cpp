#include "launcher/launch/command_line.h"

namespace arvolet {

LaunchPlatform this_launch_platform() {
  return {platform::machine(), platform::natives_key(), platform::class_path_separator(), '/'};
}

Result<std::vector<std::string>> build_launch_command(const LaunchRequest&, const LaunchPlatform&) {
  return Error::msg("командная строка игры ещё не готова в этой версии лаунчера");
}

Result<std::vector<std::string>> build_launch_command(const LaunchRequest& request) {
  return build_launch_command(request, this_launch_platform());
}

}  // namespace arvolet
