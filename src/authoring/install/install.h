// Installing a game version with at most one mod loader into a work folder
// laid out like the vendor's own game folder (versions/<id>/<id>.json and
// .jar, libraries/, launcher_profiles.json). Fabric and Quilt are a document
// from their metadata service; Forge and NeoForge run their own installer with
// Java. Used by the console tool's `install` and by pack creation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "authoring/console.h"
#include "common/error.h"
#include "common/loader.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"

namespace arvolet {

// What to install and where.
struct GameInstall {
  std::filesystem::path work_dir;  // may be relative: made absolute against the current folder
  std::string mc;                  // the vendor's version id, e.g. "1.21.1"
  Loader loader = Loader::Vanilla;
  std::optional<std::string> loader_version;  // none: the newest stable one is chosen
  std::string java = "java";  // runs Forge and NeoForge installers: a name on PATH or a path
};

// Installs `request` and gives the version id the game stands under in
// versions/: `mc` (vanilla), the loader document's `id` (Fabric, Quilt),
// "<mc>-forge-<ver>", "neoforge-<ver>". Prints its progress lines on
// console.out. Over a finished folder it fetches only what no longer matches
// its SHA-1; the Fabric or Quilt document is rewritten and an installer runs
// every time. A failure leaves what was written so far. Fails with:
//   the system's "invalid argument" for an empty work folder; the system's message for a
//     folder or file that cannot be made, read or written;
//   "недопустимое имя в сборке: {}" for `mc` or a version id that fails
//     validate_version_id, or a loader version that fails validate_id;
//   "у Mojang нет версии {}", "Forge для {} не найден, укажи --loader-version",
//     "NeoForge для {} не найден, укажи --loader-version",
//     "нет стабильного загрузчика для Minecraft {}", "в профиле загрузчика нет id";
//   "недопустимый адрес в ответе сервера: {}" for a document URL that is not http(s);
//   the errors of fetch_bytes, get_json, download_file and run_loader_installer.
// Blocks the calling thread throughout (requests, hashing, the installer).
Result<std::string> install_game(const net::HttpClient& client, const net::Endpoints& endpoints,
                                 const Console& console, const GameInstall& request);

// Fabric or Quilt: fetches the loader's version document for `mc` from the
// metadata root (".../v2", ".../v3") and writes it, keys sorted, indented,
// to <work_dir>/versions/<id>/<id>.json; gives its `id`. `work_dir` is
// absolute. Failures as install_game. Blocks.
Result<std::string> install_fabric_like(const net::HttpClient& client, const Console& console,
                                        const std::filesystem::path& work_dir, const std::string& meta_root,
                                        const std::string& mc, const std::optional<std::string>& loader_version);

// Forge or NeoForge: checks the installer jar kept in <work_dir>/.installers
// against the SHA-1 published at "<installer_url>.sha1" (a missing or
// different jar is downloaded expecting it), runs
// "java -jar <jar> --installClient <work_dir>" there with our standard streams,
// and gives `expected_id` once versions/<expected_id>/<expected_id>.json exists.
// Fails with "нет контрольной суммы установщика {url}" over the cause (nothing
// runs then); "не удалось запустить «{java}»: нужна Java, путь можно указать
// через --java" over the cause; "установщик завершился с ошибкой ({exit
// status}), лог лежит в {folder}"; "установщик не создал {path}"; the errors of
// download_file. Blocks until the installer has ended.
Result<std::string> run_loader_installer(const net::HttpClient& client, const Console& console,
                                         const std::filesystem::path& work_dir, const std::string& installer_url,
                                         const std::string& java, const std::string& expected_id);

// True when the file's SHA-1 equals `sha1` ignoring letter case; false when it
// differs or the file is missing or unreadable. Blocks while it hashes.
bool file_matches_sha1(const std::filesystem::path& path, std::string_view sha1);

}  // namespace arvolet
