#pragma once
// The records that travel along the play pipeline: what an online launch adds,
// the input of install_profile and the input of build_launch_command. Each
// stage gets them by reference and keeps nothing after the run.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "common/formats/profile_manifest.h"
#include "launcher/install/progress.h"
#include "launcher/state/app_state.h"
#include "launcher/state/settings.h"

namespace arvolet {

// What an online launch needs beyond the settings; made by
// prepare_online_launch, absent for offline play.
struct LaunchAccount {
  std::filesystem::path injector_jar;     // <data>/authlib-injector/<sha1>.jar
  std::string auth_url;                   // AuthConfig.url as the index gives it
  std::string name;                       // the player's name
  std::string uuid;                       // as stored in the account
  std::string access_token;               // the current token
  std::optional<std::string> prefetched;  // the server's metadata in standard Base64
};

// The input of install_profile, filled by run_play. Everything but
// java_override is borrowed from the run.
struct InstallRequest {
  std::optional<std::filesystem::path> java_override;  // used as it is
  const std::set<std::string>& selected_groups;        // optional-group ids that are on
  bool full_check = false;
  AppState& app_state;                      // data_dir, http and cancel are read
  // The snapshot's pack: its base URL (ends with "/", or empty) and whether it
  // came from disk. Every location it names goes through resolve_pack_location.
  const LoadedPack& pack;
  const ProfileManifest& profile_manifest;  // id, versionId, java.component, assetIndex.id validated
  const ProgressSink& sink;
};

// The input of build_launch_command: read-only references.
struct LaunchRequest {
  const std::filesystem::path& data_dir;
  const ProfileManifest& manifest;
  const Settings& settings;
  const std::string& pack_name;          // the pack index's name
  const LaunchAccount* account = nullptr;  // none for a pack without auth
};

}  // namespace arvolet
