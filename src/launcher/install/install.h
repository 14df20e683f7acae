#pragma once
// Makes one profile playable: Java runtime, asset index and objects, client
// jar, libraries, the pack's files; checks them, removes stale files and
// downloads what is missing in one batch.

#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "launcher/launch/records.h"

namespace arvolet {

// <data>/versions/<versionId>/<versionId>.jar. Pure; cannot fail.
std::filesystem::path version_file_path(const std::filesystem::path& data_dir, std::string_view version_id);

// Installs and checks the profile of `request`, reporting through its sink;
// answers the Java program to start. Errors of the steps pass on unchanged;
// Cancelled when the player cancels during the check or the downloads.
// Blocks; call it from a worker thread.
Result<std::filesystem::path> install_profile(const InstallRequest& request);

}  // namespace arvolet
