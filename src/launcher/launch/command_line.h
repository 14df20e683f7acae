#pragma once
// The game's argument list (without the Java program itself).

#include <string>
#include <vector>

#include "common/error.h"
#include "launcher/launch/records.h"
#include "platform/platform.h"

namespace arvolet {

// The facts of the system the command line is built for. Tests pass the
// Windows values to check the tables literally; the program passes its own.
struct LaunchPlatform {
  platform::Machine machine;
  std::string natives_key;           // "windows" / "linux"
  std::string class_path_separator;  // ";" / ":"
  char path_separator = '/';         // joins the folder names this builder adds: '\\' / '/'
};

// This machine's values.
LaunchPlatform this_launch_platform();

// Builds the argument list for `request`; creates the game folder, refills
// the natives folder and lays out legacy assets on the way. Fails with the
// file system's, the asset index's or the natives' errors. Blocks.
Result<std::vector<std::string>> build_launch_command(const LaunchRequest& request, const LaunchPlatform& platform);
Result<std::vector<std::string>> build_launch_command(const LaunchRequest& request);

}  // namespace arvolet
