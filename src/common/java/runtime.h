// A Java runtime as the game vendor publishes it: the runtime index names,
// per platform and component, a manifest that lists every file, folder and
// link of the runtime. resolve_java_runtime turns the two documents into what
// belongs under a runtime folder; the caller downloads the files (download_all)
// and then calls finish_java_runtime for the file modes and links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/formats/version.h"
#include "common/json/record.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// ---- the vendor's documents ----

// A download reference as the vendor writes it in its other documents too.
using RuntimeDownload = Download;

// One element of a component's list in the index.
struct RuntimeEntry {
  RuntimeDownload manifest;
};

// The whole index: platform → component → entries.
using RuntimeIndex = std::map<std::string, std::map<std::string, std::vector<RuntimeEntry>>>;

// One entry of a runtime manifest's "files", tagged by its "type".
struct RuntimeFile {
  enum class Type { File, Directory, Link };
  Type type = Type::File;
  bool executable = false;        // File
  RuntimeDownload raw;            // File: "downloads"."raw"
  std::string target;             // Link, as the manifest writes it
};

// A runtime manifest: manifest path → entry.
struct RuntimeManifest {
  std::map<std::string, RuntimeFile> files;
};

// Readers by the common record rules; "type" must be "file", "directory" or
// "link".
Result<void> from_json(const json::Value& v, RuntimeEntry& out);
Result<void> from_json(const json::Value& v, RuntimeFile& out);
Result<void> from_json(const json::Value& v, RuntimeManifest& out);

// ---- what a runtime folder needs ----

// One file to download into the runtime folder.
struct JavaRuntimeFile {
  std::filesystem::path dest;  // the runtime folder joined with the manifest path's components
  std::string url;             // "" when the manifest gives none
  std::string sha1;            // "" when the manifest gives none: no digest check
  std::uint64_t size = 0;      // 0 when the manifest gives none
  bool executable = false;     // gets mode 0755 where that matters
};

// One symbolic link of the runtime.
struct JavaRuntimeLink {
  std::string path;    // manifest path, relative to the runtime folder
  std::string target;  // as the manifest writes it, relative to the link's folder
};

// The result of resolve_java_runtime, owned by the caller. The lists are in
// the order of the paths' components; nothing relies on it.
struct JavaRuntimeFiles {
  std::vector<JavaRuntimeFile> files;
  std::vector<JavaRuntimeLink> links;
};

// The runtime index's address under the vendor metadata base.
std::string java_runtime_index_url(const net::Endpoints& endpoints);

// Fetches the runtime index and the manifest of `component` (matched exactly)
// for this platform (platform::runtime_platform_key()) and lists what belongs
// under `target_dir`. Of several entries only the first is used. Paths are
// taken by their components ("/" and "\" both separate). Once the manifest
// passed every check, symbolic links that an earlier install left where this
// one will write a file (or its ".part") or make or follow a link are removed,
// so that no download or link of this install lands outside `target_dir`;
// nothing else there is created or touched. Fails with:
//   the fetch errors of fetch_bytes, unchanged;
//   "некорректный JSON: {url}" over the reader's message (index or manifest);
//   "Mojang не раздаёт Java «{component}» для {platform}; укажи свою Java в
//     настройках" (no cause) when the index has no entry for them;
//   "битый манифест Java {url}" over "контрольная сумма не совпала (…)" when
//     the manifest's SHA-1 differs from the one the index gives for it (an
//     index entry without a digest, or with "", is taken as it comes);
//   "недопустимый адрес в ответе сервера: {url}" when a document fetched over
//     http(s) names a manifest or file that is not http(s);
//   "недопустимый путь в манифесте Java: {path}" for a path that is not plain
//     relative, holds a "." component, names the same place as another path
//     or lies beneath a link;
//   "недопустимая ссылка в манифесте Java: {path} -> {target}" for a link whose
//     target is absolute, holds a "\", leads out of the runtime folder or goes
//     on from another link of the manifest (ending on one is fine), its
//     components followed one by one from the link's folder;
//   "не удалось удалить {path}" over the system's message when a stale link
//     cannot be removed.
// Nothing is returned in part. Blocks on the two fetches and the checks for
// stale links; any thread.
Result<JavaRuntimeFiles> resolve_java_runtime(const net::HttpClient& client, std::string_view component,
                                              const std::filesystem::path& target_dir,
                                              const net::Endpoints& endpoints = net::endpoints());

// True when a link at manifest path `path` whose target is `target` points at
// something inside the runtime folder, taken alone: `target` is not empty,
// not absolute, holds no "\", and its ".." components never climb above the
// folder. Other links on the way are not known here. Pure.
bool runtime_link_stays_inside(std::string_view path, std::string_view target);

// After the files of `runtime` were downloaded into `target_dir`: gives the
// executable files their mode and creates the links (on Windows nothing is
// needed). The links are checked again as resolve_java_runtime checks them
// (also that no two name one place and none lies beneath another), before
// anything is done, and stale links on their way are removed as there. Fails
// with "недопустимая ссылка в манифесте Java: {path} -> {target}", "не удалось
// сделать исполняемым {file}", "не удалось удалить {path}" or "не удалось
// создать ссылку {link}" over the system's message, at the first failure.
// Blocking file-system calls; any thread.
Result<void> finish_java_runtime(const JavaRuntimeFiles& runtime, const std::filesystem::path& target_dir);

}  // namespace arvolet
