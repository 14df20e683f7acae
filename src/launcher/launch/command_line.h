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

// Builds the argument list for `request` (without the Java program): memory
// and encoding options, the authentication agent when online, the
// manifest's and the player's JVM options, the version's JVM arguments, the
// main class, the version's game arguments and the join server. Creates the
// game folder, refills the natives folder and lays out legacy assets on the
// way; folder names it adds to the data folder's text are joined with the
// platform's separator. Fails with "недопустимое имя в сборке: {}" for an id
// that cannot be a folder name, "недопустимый путь в сборке: {}" for a bad
// asset name or library path, and the errors of extract_natives, the asset
// index and the file system as they stand. Blocks; one call at a time.
Result<std::vector<std::string>> build_launch_command(const LaunchRequest& request, const LaunchPlatform& platform);
Result<std::vector<std::string>> build_launch_command(const LaunchRequest& request);

}  // namespace arvolet
