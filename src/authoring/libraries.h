#pragma once
// A profile's Java libraries: each library of the merged version document as
// a manifest Library (its artifact and the natives of every operating system
// it names), and the files a Forge or NeoForge installer left in the work
// folder's libraries/. Libraries keep their public addresses; only files
// without one are served from the pack's object store. ws/libraries doubles
// as a download cache.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/console.h"
#include "authoring/store.h"
#include "common/error.h"
#include "common/formats/profile_manifest.h"
#include "common/formats/version.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// The Maven layout of a coordinate "group:artifact:version[:classifier][@ext]":
// "group/with/slashes/artifact/version/artifact-version[-classifier].ext"
// (extension "jar" by default, parts past the fourth ignored). None for fewer
// than three parts. Checks nothing else: the caller checks the path. Pure.
std::optional<std::string> maven_path(std::string_view name);

// The repository a library's Maven path is appended to: its `url` with one
// "/" at the end ("" gives "/"), else `endpoints.vendor_libraries` + "/".
// Pure.
std::string library_base_url(const VersionLibrary& library, const net::Endpoints& endpoints = net::endpoints());

// One file to resolve: its path below libraries/ ("/" between folders), its
// address ("" when it has none) and what its record says of it.
struct LibraryRequest {
  std::string path;
  std::string url;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
};

// The manifest entry of one library file. A request with address, SHA-1 and
// size is taken as it is (no I/O). Otherwise the file is ws/libraries/<path>:
// without an address it must be there and is registered with store_object
// (object URL); with one it is downloaded when missing (against the expected
// SHA-1, when known), hashed, and listed under its address. A copy on disk
// whose SHA-1 differs from the expected one is deleted and downloaded once
// more. Fails with:
//   "недопустимый путь в сборке: {path}" for a path that is not plain
//     relative (before anything is joined to the folder);
//   "недопустимый адрес в ответе сервера: {url}" for an address that is not
//     http(s);
//   "нет {local} и ссылки на него: переустанови загрузчик в рабочую папку";
//   "{local} не совпадает с ожидаемым sha1 {sha1}" when even the fresh copy
//     differs;
//   the download's, hashing's and store_object's errors unchanged.
// Blocks for downloads and hashing; the build's task.
Result<PathedFile> resolve_library(const LibraryRequest& request, const std::filesystem::path& ws,
                                   BuildOutput& output, const net::HttpClient& http);

// The manifest libraries of a merged document and every library path the
// build prepared (artifacts and natives, also ones that then failed).
struct ResolvedLibraries {
  std::vector<Library> libraries;
  std::set<std::string> known_paths;
};

// Every library of `libraries`, in order, whatever its rules (they travel
// unevaluated): the artifact (from `downloads.artifact`, else the Maven path
// under library_base_url unless the library carries natives or classifiers
// only) and one natives archive per operating system of `natives`
// ("${arch}" read as "64"). A native that cannot be resolved is left out
// with the line "  пропускаю нативки {name:classifier} для {os}: {error
// chain}" on console.err. A record's empty "sha1" counts as none. Fails with "непонятное имя библиотеки {name}" when
// an artifact needs a Maven path the name does not give, or with
// resolve_library's error for an artifact. Blocks like resolve_library.
Result<ResolvedLibraries> resolve_libraries(const std::vector<VersionLibrary>& libraries,
                                            const std::filesystem::path& ws, BuildOutput& output,
                                            const net::HttpClient& http, Console console,
                                            const net::Endpoints& endpoints = net::endpoints());

// The files of ws/libraries that no library names: what a Forge or NeoForge
// installer made for the game. Walked in byte order of the names, links not
// followed, regular files only; a known path, one that `library_exclude`
// matches and one ending in ".part" are skipped; each other file is
// registered with store_object. Prints "Файлов от установщика загрузчика:
// {n}" on console.out. Fails with compile_globs's error, the system's
// message alone when the folder cannot be walked or a file hashed, or
// store_object's error. Blocks; the build's task.
Result<std::vector<PathedFile>> collect_installer_files(const std::filesystem::path& ws,
                                                        const std::set<std::string>& known_paths,
                                                        const std::vector<std::string>& library_exclude,
                                                        BuildOutput& output, Console console);

}  // namespace arvolet
