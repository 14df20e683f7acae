#pragma once
// The build core: one game work folder and a profile's configuration become
// the profile's manifest, its summary for the pack index and the objects the
// pack serves from its own host. The console tool's build and the launcher's
// publishing both run it.

#include <filesystem>

#include "authoring/console.h"
#include "authoring/profile_config.h"
#include "authoring/store.h"
#include "common/error.h"
#include "common/formats/pack_index.h"
#include "common/formats/profile_manifest.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// What one profile's build gives. The summary's `manifest` and `sha1` are
// empty: the caller fills them once the manifest is written.
struct BuiltProfile {
  ProfileManifest manifest;
  ProfileSummary summary;
};

// Builds the profile `config` from the work folder `base`/workspace (an
// absolute workspace replaces `base`), registering its objects in `output`.
// In order: the version chain (load_version_chain), merged from the root
// down; "Minecraft {minecraft}, {loader}" on console.out; the launch data;
// "Библиотеки…" and the libraries; for a Forge or NeoForge loader the
// installer's files; "Файлы игры…" and the game files (Modrinth looked up
// when `use_modrinth`); "Модов: {mods}, всего файлов: {files}"; the
// background image (`base`/background) as an object. Fails with the first
// error of a step:
//   "нет рабочей папки {ws}: сначала выполни `packer install`";
//   "в version.json нет mainClass", "в version.json нет ссылки на
//     client.jar", "у client.jar нет sha1", "в version.json нет assetIndex",
//     "в version.json нет аргументов запуска";
//   "недопустимый адрес в ответе сервера: {url}" for a client jar or asset
//     index address that is not http(s);
//   "нет картинки {path}" over the system's message;
//   the errors of the chain, the libraries, the game files and the store
//     unchanged.
// Nothing is written but downloads into the work folder and objects; on
// failure what was registered or downloaded stays. Blocks for every download
// and request, one after the other; one build at a time per `output`.
Result<BuiltProfile> build_profile(const std::filesystem::path& base, const net::HttpClient& http,
                                   const ProfileConfig& config, BuildOutput& output, bool use_modrinth,
                                   Console console, const net::Endpoints& endpoints = net::endpoints());

}  // namespace arvolet
