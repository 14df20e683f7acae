#pragma once
// The game vendor and the mod-loader services on one FakeHttp: the vendor's
// version list with version documents and client jars, Fabric and Quilt loader
// lists and profile documents, Forge promotions, the NeoForge version list,
// and the Forge and NeoForge Mavens with installer jars and their ".sha1".
//
// Layout below the server's root (endpoints() points each service there):
//   /vendor/mc/game/version_manifest_v2.json, /vendor/v1/<mc>.json, /vendor/client/<mc>.jar
//   /fabric/v2/versions/loader/<mc>[/<ver>/profile/json]   (quilt: /quilt/v3/…)
//   /forge-files/net/minecraftforge/forge/promotions_slim.json
//   /forge-maven/net/minecraftforge/forge/<mc>-<ver>/forge-<mc>-<ver>-installer.jar[.sha1]
//   /neoforge-maven/api/maven/versions/releases/net/neoforged/neoforge
//   /neoforge-maven/releases/net/neoforged/neoforge/<ver>/neoforge-<ver>-installer.jar[.sha1]

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/net/endpoints.h"
#include "support/fake_http.h"

namespace arvolet::test {

// What the stand-in installer (tests/java/FakeInstaller.java) does in one jar.
struct FakeInstallerSpec {
  std::string id;              // the version id it writes
  std::string inherits_from;   // the game version
  std::vector<std::string> libraries;  // below libraries/, listed in the document
  std::vector<std::string> files;      // below libraries/, written only
  bool write_document = true;
  int exit_code = 0;
};

// The stand-in installer's jar with `spec` inside, as bytes.
std::string fake_installer_jar(const FakeInstallerSpec& spec);

class FakeLoaders {
 public:
  // Serves on `http`, which must outlive it.
  explicit FakeLoaders(FakeHttp& http);

  // Every service pointed at the server (the others at the server too, unused).
  net::Endpoints endpoints() const;

  // Lists `mc` in the version list with a document (by default one with a
  // "client" download of `client_jar`); the entry's sha1 is the document's.
  // `document` replaces the generated one. A blank in `mc` is "%20" in every
  // address, as the vendor and the loaders' metadata write it.
  void add_game(const std::string& mc, const std::string& client_jar = "client jar",
                std::optional<std::string> document = std::nullopt);
  // The generated document of `mc`: id, a "client" download with its SHA-1.
  std::string game_document(const std::string& mc, const std::string& client_jar) const;

  // Fabric ("fabric") or Quilt ("quilt") answers: the loader list of `mc` as
  // JSON text, and one profile document.
  void loader_list(const std::string& service, const std::string& mc, const std::string& json);
  void loader_profile(const std::string& service, const std::string& mc, const std::string& version,
                      const std::string& json);

  // Forge's promotions and NeoForge's version list, as JSON text.
  void forge_promotions(const std::string& json);
  void neoforge_versions(const std::string& json);

  // An installer jar with its ".sha1" (the jar's SHA-1 and a file name, as
  // Maven writes it; `sha1_body` replaces it).
  void forge_installer(const std::string& mc, const std::string& version, const std::string& jar,
                       std::optional<std::string> sha1_body = std::nullopt);
  void neoforge_installer(const std::string& version, const std::string& jar,
                          std::optional<std::string> sha1_body = std::nullopt);

  // The paths of the installer jars.
  static std::string forge_installer_path(const std::string& mc, const std::string& version);
  static std::string neoforge_installer_path(const std::string& version);

 private:
  void serve_manifest();
  void serve_jar(const std::string& path, const std::string& jar, std::optional<std::string> sha1_body);

  FakeHttp& http_;
  std::vector<std::pair<std::string, std::string>> games_;  // id, document sha1
};

}  // namespace arvolet::test
