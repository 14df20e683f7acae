/*
 * Loads a version document and its ancestors from a work folder, folds them into one document, and
 * reads the launch arguments and the loader's display text from the result. load_version_chain
 * follows `inheritsFrom` through load_version_json, which downloads a document that is missing on
 * disk. merge_version_chain then applies merge_version from the root towards the profile, and
 * loader_text and launch_arguments expect its result. Only loading touches the disk or the
 * network; the later steps work on values and share no state.
 */
#include "authoring/version_chain.h"

#include <set>
#include <system_error>

#include "common/download/download.h"
#include "common/files.h"
#include "common/ids.h"
#include "common/net/fetch.h"
#include "common/text/white_space.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text up to its first ":" (or all of it).
std::string up_to_colon(std::string_view text) { return std::string(text.substr(0, text.find(':'))); }

// Empty parts are kept, so positions stay meaningful: "a::c" gives "a", "" and "c", and an empty
// text gives one empty part. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return parts;
    start = colon + 1;
  }
}

// Presence alone decides: a value that is set but empty, such as an empty string, still replaces
// the inherited one.
template <class T>
void take_if_set(std::optional<T>& into, const std::optional<T>& from) {
  if (from) into = from;
}

std::vector<Argument> split_legacy_arguments(std::string_view text) {
  std::vector<Argument> out;
  for (std::string_view word : split_white_space(text)) out.push_back(Argument{std::string(word)});
  return out;
}

Argument os_only(std::string value, std::string os) {
  OsRule only;
  only.name = std::move(os);
  Rule rule;
  rule.os = std::move(only);
  return Argument{Argument::Conditional{.rules = {rule}, .value = ArgumentValue{std::move(value)}}};
}

}  // namespace

fs::path version_json_path(const fs::path& ws, std::string_view id) {
  const fs::path name = utf8_path(id);
  return ws / "versions" / name / utf8_path(std::string(id) + ".json");
}

Result<VersionJson> load_version_json(const fs::path& ws, std::string_view id, const net::HttpClient& http,
                                      const net::Endpoints& endpoints) {
  // The id names a folder and a file: nothing that could climb out or clash may.
  if (!validate_version_id(id)) return Error::msg("недопустимое имя в сборке: " + std::string(id));
  const fs::path path = version_json_path(ws, id);
  auto there = platform::entry_kind(path);
  // A failed look at the path is returned as an error and not taken for a missing file, so it
  // never starts a download.
  if (!there) return std::move(there).error();
  if (*there == platform::EntryKind::Missing) {
    const std::string list_url = endpoints.vendor_meta + "/mc/game/version_manifest_v2.json";
    auto list = net::get_json<VersionManifest>(http, list_url);
    if (!list) return std::move(list).error();
    // Points into `list->versions`, so `list` must stay alive and unchanged until the item below
    // is built. The first entry with the id wins.
    const VersionManifestEntry* entry = nullptr;
    for (const VersionManifestEntry& v : list->versions) {
      if (v.id == id) {
        entry = &v;
        break;
      }
    }
    if (!entry) return Error::msg("нет " + path_utf8(path) + " (выполни `packer install`)");
    if (auto http_only = net::require_http_url(entry->url); !http_only) return std::move(http_only).error();
    // `size` only feeds a batch's byte total, which a single download does not announce, so 0 does
    // no harm here. download_file also creates the missing version folder.
    DownloadItem item{.url = entry->url, .dest = path, .sha1 = entry->sha1, .size = 0};
    if (auto got = download_file(http, item); !got) return std::move(got).error();
  }
  // A document found on disk and one just downloaded take the same path from here, so both are
  // parsed and have their own id checked.
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  auto parsed = parse_version_json(*bytes);
  if (!parsed) return std::move(parsed).error().wrap("не удалось разобрать " + path_utf8(path));
  // Its own id is published as the version's and names the player's folders.
  if (!validate_version_id(parsed->id)) return Error::msg("недопустимое имя в сборке: " + parsed->id);
  return parsed;
}

Result<std::vector<VersionJson>> load_version_chain(const fs::path& ws, std::string_view version,
                                                    const net::HttpClient& http, const net::Endpoints& endpoints) {
  std::vector<VersionJson> chain;
  auto first = load_version_json(ws, version, http, endpoints);
  if (!first) return std::move(first).error();
  chain.push_back(std::move(*first));
  while (chain.back().inheritsFrom) {
    // Tested before the next load, so nine documents pass only if the ninth names no parent. The
    // limit also ends a cycle, such as two documents that inherit from each other.
    if (chain.size() >= kMaxVersionChain) return Error::msg("слишком длинная цепочка inheritsFrom");
    const std::string parent = *chain.back().inheritsFrom;
    auto next = load_version_json(ws, parent, http, endpoints);
    if (!next) return std::move(next).error();
    chain.push_back(std::move(*next));
  }
  return chain;
}

// Everything from "@" on is cut first, then the third part is skipped: "g:a:1.0:natives@zip" gives
// "g:a:natives", and "g:a:1.0" gives "g:a".
std::string library_key(std::string_view name) {
  const std::string_view coordinate = name.substr(0, name.find('@'));
  const std::vector<std::string_view> parts = split_colons(coordinate);
  if (parts.size() < 3) return std::string(coordinate);
  std::string key = std::string(parts[0]) + ":" + std::string(parts[1]);
  for (std::size_t i = 3; i < parts.size(); ++i) key += ":" + std::string(parts[i]);
  return key;
}

std::vector<VersionLibrary> merge_libraries(const std::vector<VersionLibrary>& child,
                                            const std::vector<VersionLibrary>& inherited) {
  std::set<std::string> child_keys;
  for (const VersionLibrary& lib : child) child_keys.insert(library_key(lib.name));
  std::vector<VersionLibrary> out = child;
  // The key set holds the child's keys alone and does not grow here. A child's "g:a:2" hides an
  // inherited "g:a:1", while "g:a:1:natives" has another key and stays.
  for (const VersionLibrary& lib : inherited) {
    if (!child_keys.count(library_key(lib.name))) out.push_back(lib);
  }
  return out;
}

VersionJson merge_version(const VersionJson& inherited, const VersionJson& child) {
  // Starting from a copy of the ancestor means that a field not handled below keeps the inherited
  // value. A new field of VersionJson that a child may override needs its own line here.
  VersionJson out = inherited;
  out.id = child.id;
  // Assigned even when unset, unlike the optional fields below, so the result never keeps the
  // ancestor's own link.
  out.inheritsFrom = child.inheritsFrom;
  if (inherited.arguments && child.arguments) {
    Arguments& joined = *out.arguments;
    joined.game.insert(joined.game.end(), child.arguments->game.begin(), child.arguments->game.end());
    joined.jvm.insert(joined.jvm.end(), child.arguments->jvm.begin(), child.arguments->jvm.end());
  } else {
    take_if_set(out.arguments, child.arguments);
  }
  out.libraries = merge_libraries(child.libraries, inherited.libraries);
  take_if_set(out.type, child.type);
  take_if_set(out.mainClass, child.mainClass);
  take_if_set(out.minecraftArguments, child.minecraftArguments);
  take_if_set(out.assetIndex, child.assetIndex);
  take_if_set(out.javaVersion, child.javaVersion);
  take_if_set(out.downloads, child.downloads);
  return out;
}

VersionJson merge_version_chain(const std::vector<VersionJson>& chain) {
  VersionJson merged = chain.back();
  // The root is already in `merged`, so the index starts one before it: with three documents it
  // takes 1, then 0. With one document the loop does not run.
  for (std::size_t i = chain.size() - 1; i-- > 0;) merged = merge_version(merged, chain[i]);
  return merged;
}

std::string loader_text(const VersionJson& merged) {
  constexpr std::string_view fabric = "net.fabricmc:fabric-loader:";
  constexpr std::string_view quilt = "org.quiltmc:quilt-loader:";
  // merge_libraries puts a child's libraries first, so the first match is the one nearest the
  // profile. "net.fabricmc:fabric-loader:0.15.0" gives "Fabric 0.15.0".
  for (const VersionLibrary& lib : merged.libraries) {
    if (starts_with(lib.name, fabric)) return "Fabric " + up_to_colon(std::string_view(lib.name).substr(fabric.size()));
  }
  for (const VersionLibrary& lib : merged.libraries) {
    if (starts_with(lib.name, quilt)) return "Quilt " + up_to_colon(std::string_view(lib.name).substr(quilt.size()));
  }
  const std::string_view id = merged.id;
  // The numbers cut off below are the lengths of the matched texts, 9 and 7, and must change with
  // them: "1.20.1-forge-47.2.0" gives "Forge 47.2.0".
  if (starts_with(id, "neoforge-")) return "NeoForge " + std::string(id.substr(9));
  if (const std::size_t at = id.find("-forge-"); at != std::string_view::npos) {
    return "Forge " + std::string(id.substr(at + 7));
  }
  // Reached only when the id gave no version, so the bare name is returned.
  for (const VersionLibrary& lib : merged.libraries) {
    if (starts_with(lib.name, "net.neoforged")) return "NeoForge";
  }
  for (const VersionLibrary& lib : merged.libraries) {
    if (starts_with(lib.name, "net.minecraftforge:forge")) return "Forge";
  }
  return "Vanilla";
}

std::vector<Argument> default_jvm_arguments() {
  // "-cp" and "${classpath}" are separate arguments and must stay adjacent in this order, since
  // the JVM takes the argument after "-cp" as the class path. The "${...}" names are left unfilled
  // here.
  return {
      os_only("-XstartOnFirstThread", "osx"),
      os_only("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump", "windows"),
      Argument{std::string("-Djava.library.path=${natives_directory}")},
      Argument{std::string("-Dminecraft.launcher.brand=${launcher_name}")},
      Argument{std::string("-Dminecraft.launcher.version=${launcher_version}")},
      Argument{std::string("-cp")},
      Argument{std::string("${classpath}")},
  };
}

Result<Arguments> launch_arguments(const VersionJson& merged) {
  Arguments args = merged.arguments.value_or(Arguments{});
  // Only the game list is replaced, so JVM arguments from `arguments` survive next to the older
  // `minecraftArguments`. When a game list exists, `minecraftArguments` is ignored.
  if (args.game.empty()) {
    if (!merged.minecraftArguments) return Error::msg("в version.json нет аргументов запуска");
    args.game = split_legacy_arguments(*merged.minecraftArguments);
  }
  bool has_classpath = false;
  for (const Argument& arg : args.jvm) {
    // An argument under a condition yields null here and does not count, even if its value holds
    // "${classpath}", because its rules may switch it off.
    const auto* plain = std::get_if<std::string>(&arg.value);
    if (plain && plain->find("${classpath}") != std::string::npos) has_classpath = true;
  }
  if (!has_classpath) {
    // The document's own arguments are copied behind the defaults before `args.jvm` is
    // overwritten, so they keep their order and come later on the command line.
    std::vector<Argument> jvm = default_jvm_arguments();
    jvm.insert(jvm.end(), args.jvm.begin(), args.jvm.end());
    args.jvm = std::move(jvm);
  }
  return args;
}

}  // namespace arvolet
