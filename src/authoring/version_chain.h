#pragma once
// A work folder's version documents: the profile's own document and its
// `inheritsFrom` ancestors, merged into one, and what the launch needs from
// the merged document (loader, arguments).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/formats/arguments.h"
#include "common/formats/version.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// Most documents a chain may hold: the profile's version and 8 ancestors.
inline constexpr std::size_t kMaxVersionChain = 9;

// <ws>/versions/<id>/<id>.json. The caller has checked `id`. Pure.
std::filesystem::path version_json_path(const std::filesystem::path& ws, std::string_view id);

// The version document `id` of the work folder. A document missing there is
// looked up in the vendor's list ("/mc/game/version_manifest_v2.json" on
// `endpoints.vendor_meta`) and downloaded into place against the list's
// SHA-1. Fails with "недопустимое имя в сборке: {id}" for an id that fails
// validate_version_id (before any path is formed), "нет {path} (выполни `packer
// install`)" when the vendor does not list it, "недопустимый адрес в ответе
// сервера: {url}" for a list entry that is not http(s), "не удалось разобрать
// {path}" over the reader's message, "недопустимое имя в сборке: {id}" again
// for a document whose own id fails validate_version_id (it becomes the
// published versionId); fetch, download and read errors pass unchanged. Blocks on the network and the disk; the build's own thread.
Result<VersionJson> load_version_json(const std::filesystem::path& ws, std::string_view id,
                                      const net::HttpClient& http, const net::Endpoints& endpoints);

// The chain from the profile's document `version` to its root (last), read
// with load_version_json. Fails with "слишком длинная цепочка inheritsFrom"
// before a 10th document is read, or with load_version_json's error. Blocks
// like load_version_json.
Result<std::vector<VersionJson>> load_version_chain(const std::filesystem::path& ws, std::string_view version,
                                                    const net::HttpClient& http, const net::Endpoints& endpoints);

// The identity of a library across versions: group and artifact, plus the
// classifier and anything after it ("g:a" or "g:a:c"); the version never
// counts. A name with fewer than three parts is its own key. Pure.
std::string library_key(std::string_view name);

// The child's libraries in their order, then those of `inherited` whose key
// no child library has. Duplicates within one list stay. Pure.
std::vector<VersionLibrary> merge_libraries(const std::vector<VersionLibrary>& child,
                                            const std::vector<VersionLibrary>& inherited);

// `child` over `inherited`: the child's id; argument lists joined (inherited
// first) when both have them; libraries by merge_libraries; every other
// field the child's when it has one. Pure.
VersionJson merge_version(const VersionJson& inherited, const VersionJson& child);

// The chain (profile's document first, root last) merged from the root
// down. The chain must not be empty. Pure.
VersionJson merge_version_chain(const std::vector<VersionJson>& chain);

// The loader as the pack shows it, from the merged document: "Fabric {v}",
// "Quilt {v}", "NeoForge {v}", "Forge {v}", a bare "NeoForge" or "Forge",
// else "Vanilla". Pure.
std::string loader_text(const VersionJson& merged);

// The seven JVM arguments a document without its own class path gets in
// front of its own: the macOS and Windows ones under their os rules, then
// library path, launcher brand and version, "-cp" and "${classpath}". Pure.
std::vector<Argument> default_jvm_arguments();

// The game and JVM arguments of the merged document: its `arguments`, with
// the `minecraftArguments` words where there is no game list (or an empty
// one), and default_jvm_arguments in front when no plain JVM argument holds
// "${classpath}". Fails with "в version.json нет аргументов запуска" when
// there is neither game list nor `minecraftArguments`. Pure.
Result<Arguments> launch_arguments(const VersionJson& merged);

}  // namespace arvolet
