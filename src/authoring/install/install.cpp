/*
 * Fetches the game's version document and client jar first, then hands over to one branch per
 * loader. The Fabric and Quilt branch ends in a document written here, while Forge and NeoForge
 * settle on a version, derive an installer URL and the id they expect, and leave the rest to a
 * shared routine that verifies and runs the jar. The game version, the loader version and the
 * document's id are each checked before they become part of a path or URL. The first step that
 * fails ends the run with its error. The text handed back on success is a folder name under
 * versions/.
 */
#include "authoring/install/install.h"

#include <system_error>
#include <vector>

#include "authoring/install/loader_versions.h"
#include "common/download/download.h"
#include "common/files.h"
#include "common/formats/version.h"
#include "common/hash/sha1.h"
#include "common/ids.h"
#include "common/json/write.h"
#include "common/net/fetch.h"
#include "common/net/url_encode.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

Error system_error(std::error_code ec) { return io_error(ec); }

Error bad_name(std::string_view name) { return Error::msg("недопустимое имя в сборке: " + std::string(name)); }

// Every name passes its rule before it names a folder, a file or a URL, so
// that a hostile document can never reach outside the work folder. Loader
// versions keep the plain id rule: they go into URLs as they are.
Result<void> check_name(std::string_view name) {
  // Only pass or fail is taken from the validator; the message is built here so that it quotes the
  // rejected name.
  if (validate_id(name)) return ok();
  return bad_name(name);
}

// Version ids and the files named after them: one folder or file name.
Result<void> check_version_id(std::string_view id) {
  if (validate_version_id(id)) return ok();
  return bad_name(id);
}

// "Can be examined": its metadata reads (a dangling link cannot).
bool examinable(const fs::path& path) {
  // The error_code overload reports trouble without throwing, and fs::status follows links. A
  // missing path comes back as a status of its own, so existence is tested besides the error code.
  // A folder passes too.
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

// One file with its own counters and a flag nobody raises.
Result<void> download(const net::HttpClient& client, const std::string& url, const fs::path& dest,
                      std::optional<std::string> sha1) {
  // An empty digest becomes none, so the downloader is not asked to verify against a text no file
  // can match. The final 0 below fills the item's size field, since callers pass no size.
  if (sha1 && sha1->empty()) sha1.reset();
  return download_file(client, DownloadItem{url, dest, std::move(sha1), 0});
}

// The version document and the client jar of `mc` in versions/<mc>/.
Result<void> install_vanilla(const net::HttpClient& client, const net::Endpoints& endpoints, const fs::path& ws,
                             const std::string& mc) {
  auto manifest = net::get_json<VersionManifest>(client, endpoints.vendor_meta + "/mc/game/version_manifest_v2.json");
  if (!manifest) return std::move(manifest).error();
  const VersionManifestEntry* entry = nullptr;
  // The id must match in full, and the first match wins. `entry` points into `manifest`, which
  // therefore has to stay alive for the rest of the function.
  for (const auto& e : manifest->versions) {
    if (e.id == mc) {
      entry = &e;
      break;
    }
  }
  if (!entry) return Error::msg("у Mojang нет версии " + mc);
  // The address comes from the server's answer, so its scheme is checked before anything is
  // requested from it.
  if (auto r = net::require_http_url(entry->url); !r) return std::move(r).error();

  const fs::path dir = ws / "versions" / utf8_path(mc);
  const fs::path json = dir / utf8_path(mc + ".json");
  if (!file_matches_sha1(json, entry->sha1)) {
    if (auto r = download(client, entry->url, json, entry->sha1); !r) return std::move(r).error();
  }
  // The document is read back from disk, so a kept copy and a fresh one take the same path from
  // here on.
  auto bytes = read_file(json);
  if (!bytes) return std::move(bytes).error();
  auto doc = parse_version_json(*bytes);
  if (!doc) return std::move(doc).error();

  // A document without a downloads block, or without a "client" entry in it, counts as installed:
  // there is no jar to fetch.
  if (!doc->downloads) return ok();
  auto client_jar = doc->downloads->find("client");
  if (client_jar == doc->downloads->end()) return ok();
  const Download& d = client_jar->second;
  if (auto r = net::require_http_url(d.url); !r) return std::move(r).error();
  const fs::path jar = dir / utf8_path(mc + ".jar");
  // Without a published digest a kept jar cannot be confirmed, so the download is requested on
  // every run.
  if (d.sha1 && file_matches_sha1(jar, *d.sha1)) return ok();
  return download(client, d.url, jar, d.sha1);
}

// Resolves the Forge version and runs its installer. For mc 1.20.1 and version 47.2.0, `full` is
// "1.20.1-47.2.0", the file is "forge-1.20.1-47.2.0-installer.jar" and the expected id is
// "1.20.1-forge-47.2.0".
Result<std::string> install_forge(const net::HttpClient& client, const net::Endpoints& endpoints,
                                  const Console& console, const fs::path& ws, const GameInstall& request) {
  const std::string& mc = request.mc;
  std::string version;
  if (request.loader_version) {
    version = *request.loader_version;
  } else {
    auto promotions = net::get_json<ForgePromotions>(
        client, endpoints.forge_promotions + "/net/minecraftforge/forge/promotions_slim.json");
    if (!promotions) return std::move(promotions).error();
    auto promoted = forge_promoted_version(*promotions, mc);
    if (!promoted) return Error::msg("Forge для " + mc + " не найден, укажи --loader-version");
    version = *promoted;
  }
  // One check covers both sources, the caller's version and the one from the promotions.
  if (auto r = check_name(version); !r) return std::move(r).error();
  // `mc` is held to the version id rule only, so it is encoded for the URL. The expected id takes
  // it as it is, because that names a folder.
  const std::string full = net::id_segment(mc) + "-" + version;
  const std::string url =
      endpoints.forge_maven + "/net/minecraftforge/forge/" + full + "/forge-" + full + "-installer.jar";
  return run_loader_installer(client, console, ws, url, request.java, mc + "-forge-" + version);
}

// Same course as install_forge, but the id leaves out the game version: NeoForge numbers already
// follow it, as in "neoforge-21.1.10" for 1.21.1. A version given by the caller is used without
// being matched against `request.mc`.
Result<std::string> install_neoforge(const net::HttpClient& client, const net::Endpoints& endpoints,
                                     const Console& console, const fs::path& ws, const GameInstall& request) {
  std::string version;
  if (request.loader_version) {
    version = *request.loader_version;
  } else {
    auto list = net::get_json<NeoForgeVersions>(
        client, endpoints.neoforge_maven + "/api/maven/versions/releases/net/neoforged/neoforge");
    if (!list) return std::move(list).error();
    auto chosen = choose_neoforge_version(list->versions, request.mc);
    if (!chosen) return Error::msg("NeoForge для " + request.mc + " не найден, укажи --loader-version");
    version = *chosen;
  }
  if (auto r = check_name(version); !r) return std::move(r).error();
  const std::string url = endpoints.neoforge_maven + "/releases/net/neoforged/neoforge/" + version + "/neoforge-" +
                          version + "-installer.jar";
  return run_loader_installer(client, console, ws, url, request.java, "neoforge-" + version);
}

// The SHA-1 the repository publishes beside an artifact: the first word of
// "<url>.sha1", which must be 40 hex digits.
Result<std::string> published_sha1(const net::HttpClient& client, const std::string& url) {
  auto body = net::fetch_bytes(client, url + ".sha1");
  if (!body) return std::move(body).error();
  const std::string_view space = " \t\r\n\v\f";
  std::string_view text = *body;
  auto start = text.find_first_not_of(space);
  // A body that is empty or all white space gives an empty word, which the hex test below rejects.
  std::string_view word = start == std::string_view::npos ? std::string_view() : text.substr(start);
  // Drops whatever follows the digest, such as a file name. With no white space left,
  // find_first_of gives npos and the whole rest is kept.
  word = word.substr(0, word.find_first_of(space));
  if (!is_sha1_hex(word)) return Error::msg("ответ не похож на SHA-1");
  return std::string(word);
}

// The version document written back with its keys sorted, two-space indented.
std::string sorted_file_text(const json::Value& doc) {
  // Going through text is what changes the order: the parsed value is of the sorted type. The
  // replace handler substitutes ill-formed UTF-8 where the strict one would throw.
  return json::Sorted::parse(json::to_compact_text(json::to_ordered(doc)))
      .dump(2, ' ', false, json::Sorted::error_handler_t::replace);
}

}  // namespace

// A file that cannot be hashed and one that differs look the same to callers, so a first install
// and a damaged copy both lead to a download.
bool file_matches_sha1(const fs::path& path, std::string_view sha1) {
  auto actual = sha1_file(path);
  return actual && same_digest(*actual, sha1);
}

Result<std::string> install_game(const net::HttpClient& client, const net::Endpoints& endpoints,
                                 const Console& console, const GameInstall& request) {
  // absolute("") is the current folder on Linux: an empty path would install there.
  if (request.work_dir.empty()) return system_error(std::make_error_code(std::errc::invalid_argument));
  std::error_code ec;
  // The installer runs with .installers as its folder, so a relative work folder passed to it
  // would resolve to a different place.
  const fs::path ws = fs::absolute(request.work_dir, ec);
  if (ec) return system_error(ec);
  // Checked before the first folder is made, so a bad name leaves nothing on disk.
  if (auto r = check_version_id(request.mc); !r) return std::move(r).error();
  fs::create_directories(ws, ec);
  if (ec) return system_error(ec);

  // Forge's installer refuses a folder without this file. An existing one is kept, since it may
  // hold real profiles.
  const fs::path profiles = ws / "launcher_profiles.json";
  if (!examinable(profiles)) {
    if (auto r = write_file_atomic(profiles, R"({"profiles":{}})"); !r) return std::move(r).error();
  }

  console.out << "Скачиваю Minecraft " << request.mc << "…\n";
  if (auto r = install_vanilla(client, endpoints, ws, request.mc); !r) return std::move(r).error();

  switch (request.loader) {
    case Loader::Vanilla:
      return request.mc;
    case Loader::Fabric:
      return install_fabric_like(client, console, ws, endpoints.fabric + "/v2", request.mc, request.loader_version);
    case Loader::Quilt:
      return install_fabric_like(client, console, ws, endpoints.quilt + "/v3", request.mc, request.loader_version);
    case Loader::Forge:
      return install_forge(client, endpoints, console, ws, request);
    case Loader::NeoForge:
      return install_neoforge(client, endpoints, console, ws, request);
  }
  // Each case above returns, so this is reached only for a value outside the listed enumerators.
  return request.mc;
}

Result<std::string> install_fabric_like(const net::HttpClient& client, const Console& console,
                                        const fs::path& work_dir, const std::string& meta_root, const std::string& mc,
                                        const std::optional<std::string>& loader_version) {
  // Repeated here because this function can also be called without install_game in front of it.
  if (auto r = check_version_id(mc); !r) return std::move(r).error();
  std::string version;
  if (loader_version) {
    version = *loader_version;
  } else {
    auto list = net::get_json<std::vector<json::Value>>(client, meta_root + "/versions/loader/" + net::id_segment(mc));
    if (!list) return std::move(list).error();
    auto chosen = choose_stable_loader(*list);
    if (!chosen) return Error::msg("нет стабильного загрузчика для Minecraft " + mc);
    version = *chosen;
  }
  // The version goes into the URL below unencoded, whether it was given or chosen.
  if (auto r = check_name(version); !r) return std::move(r).error();
  console.out << "Ставлю загрузчик " << version << "…\n";

  auto doc = net::get_json<json::Value>(
      client, meta_root + "/versions/loader/" + net::id_segment(mc) + "/" + version + "/profile/json");
  if (!doc) return std::move(doc).error();
  // The server decides this id, and it becomes a folder and a file name. It must be text and pass
  // the same rule as `mc` before any path is built.
  const json::Value* id_value = doc->find("id");
  if (!id_value || id_value->kind() != json::Kind::String) return Error::msg("в профиле загрузчика нет id");
  const std::string id = id_value->as_string();
  if (auto r = check_version_id(id); !r) return std::move(r).error();

  const fs::path dir = work_dir / "versions" / utf8_path(id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return system_error(ec);
  if (auto r = write_file_atomic(dir / utf8_path(id + ".json"), sorted_file_text(*doc)); !r)
    return std::move(r).error();
  return id;
}

Result<std::string> run_loader_installer(const net::HttpClient& client, const Console& console,
                                         const fs::path& work_dir, const std::string& installer_url,
                                         const std::string& java, const std::string& expected_id) {
  if (auto r = check_version_id(expected_id); !r) return std::move(r).error();
  // The part after the last "/" names the kept jar. It contains the loader version, so installers
  // of different versions lie side by side. Without any "/" rfind gives npos, npos + 1 wraps to 0,
  // and the whole text is taken.
  const std::string name = installer_url.substr(installer_url.rfind('/') + 1);
  if (auto r = check_version_id(name); !r) return std::move(r).error();
  const fs::path installers = work_dir / ".installers";
  const fs::path jar = installers / utf8_path(name);

  // Downloaded code is run: the jar, kept or fetched, must be the published one.
  auto sha1 = published_sha1(client, installer_url);
  if (!sha1) return std::move(sha1).error().wrap("нет контрольной суммы установщика " + installer_url);
  // A kept jar that differs is removed, which makes the next test see it as missing and fetch it
  // again.
  if (examinable(jar) && !file_matches_sha1(jar, *sha1)) {
    std::error_code ec;
    fs::remove(jar, ec);
    if (ec) return system_error(ec);
  }
  if (!examinable(jar)) {
    console.out << "Скачиваю " << installer_url << "\n";
    if (auto r = download(client, installer_url, jar, *sha1); !r) return std::move(r).error();
  }

  console.out << "Запускаю установщик (это может занять пару минут)…\n";
  // The installer writes to the same streams: our lines first.
  console.out.flush();
  console.err.flush();
  // The folder exists by now because it holds the jar. It is also where the installer leaves the
  // log that the failure message points to.
  auto status = platform::run_attached(utf8_path(java), {"-jar", path_utf8(jar), "--installClient", path_utf8(work_dir)},
                                       installers);
  // No status means the process did not start, which usually comes down to Java; a status without
  // success means it ran and failed.
  if (!status)
    return std::move(status).error().wrap("не удалось запустить «" + java +
                                          "»: нужна Java, путь можно указать через --java");
  if (!status->success())
    return Error::msg("установщик завершился с ошибкой (" + platform::exit_status_text(*status) + "), лог лежит в " +
                      path_utf8(installers));

  // A zero exit code alone is not enough: the caller is promised a version that stands under this
  // id.
  const fs::path doc = work_dir / "versions" / utf8_path(expected_id) / utf8_path(expected_id + ".json");
  if (!examinable(doc)) return Error::msg("установщик не создал " + path_utf8(doc));
  return expected_id;
}

}  // namespace arvolet
