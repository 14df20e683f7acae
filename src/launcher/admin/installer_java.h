// The Java runtime that runs a Forge or NeoForge installer during pack
// creation: the game vendor's runtime for the Minecraft version, kept under
// <data>/runtime/<component> and fetched once per component.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// The vendor's version list under the metadata base.
std::string version_list_url(const net::Endpoints& endpoints);

// What the runtime step works with.
struct InstallerJavaRequest {
  const net::HttpClient& http;
  const net::Endpoints& endpoints;
  std::filesystem::path data_dir;
  std::filesystem::path ws;  // the new pack's working folder
  std::string minecraft;
  const std::atomic<bool>& cancel;  // the launcher's shared flag
};

// The Java program (bin/java on Linux) of the runtime that the version
// document of `minecraft` names (`javaVersion.component`, "jre-legacy" when
// it names none). The document is downloaded into
// ws/versions/<mc>/<mc>.json checked against the list's SHA-1, where the
// installation finds it again. A runtime whose marker `.installed` exists
// and whose Java program is a file (itself or through a link) is used as it
// is; otherwise it waits for any other
// filler of the folder in this process (lock_runtime_folder), looks again,
// and while holding the folder downloads every file of it (at most 16 at
// once, testing `cancel`), makes modes and links, and then writes the
// marker with the component's name. Fails with the errors of get_json,
// download_file, resolve_java_runtime, lock_runtime_folder and download_all
// (Cancelled when the flag is raised) and finish_java_runtime, unchanged,
// and with:
//   "нет такой версии Minecraft" when the list lacks the version;
//   "недопустимый адрес в ответе сервера: {url}" for a document address
//     that is not http(s);
//   "недопустимое имя в сборке: {}" for a version id that fails
//     validate_version_id or a component that fails validate_id;
//   "некорректный JSON: {url}" over the reader's message;
//   the system's message alone when the document cannot be read back or the
//     marker cannot be written.
// A runtime left incomplete has no marker and is fetched again next time.
// Blocks; call it from a worker thread.
Result<std::filesystem::path> prepare_installer_java(const InstallerJavaRequest& request);

}  // namespace arvolet
