#pragma once
// A whole profile as a pack server and the game vendor would offer it: pack
// index, profile manifest, Java runtime index and manifest, asset index and
// objects, libraries (with and without natives), the client jar and the
// pack's own files. Served from a FakeHttp, or written into a folder that any
// static server can serve under a base URL.
//
// Layout below the base URL (which ends with "/"):
//   index.json                      pack index (one profile)
//   profiles/<id>.json              profile manifest
//   vendor/v1/products/java-runtime/…/all.json   runtime index (Endpoints::vendor_meta = base + "vendor")
//   vendor/runtime/manifest.json    runtime manifest, files under vendor/runtime/files/
//   vendor/indexes/<assetId>.json   asset index (absolute URL in the manifest)
//   resources/<h2>/<hash>           asset objects (Endpoints::vendor_resources = base + "resources")
//   libraries/<path>                libraries and natives (relative URLs)
//   versions/<versionId>/client.jar the client jar (relative URL)
//   files/<path>                    pack files (relative URLs)

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/formats/pack_index.h"
#include "common/formats/profile_manifest.h"
#include "common/net/endpoints.h"
#include "support/fake_http.h"
#include "support/zip_fixture.h"

namespace arvolet::test {

// A file with its place and bytes.
struct FixtureBlob {
  std::string path;
  std::string bytes;
};

// One library; its artifact goes under libraries/<path>.
struct FixtureLibrary {
  std::string name;                    // Maven coordinate
  std::optional<FixtureBlob> artifact;  // none: a natives-only library
  std::optional<FixtureBlob> natives;   // under this machine's natives key
  std::vector<std::string> extract_exclude;
  std::vector<Rule> rules;
};

// One file of the pack's own, in the game folder.
struct FixturePackFile {
  std::string path;
  std::string bytes;
  bool once = false;
  std::optional<std::string> optional{};  // group id; {} lets a file leave it out
};

// One entry of the runtime manifest.
struct FixtureRuntimeEntry {
  std::string bytes;           // files
  bool executable = false;     // files
  std::optional<std::string> link_target;  // set: a link instead of a file
};

// The knobs; every field has a usable default.
struct ProfileFixture {
  ProfileFixture();

  std::string pack_name = "Тестовая сборка";
  std::string id = "main";
  std::string version_id = "1.20.1-fixture";
  std::string minecraft = "1.20.1";
  std::string main_class = "net.minecraft.client.main.Main";
  std::string client_jar;  // bytes of the client jar
  std::vector<FixtureLibrary> libraries;
  std::vector<FixtureBlob> extra_libraries;
  std::vector<FixturePackFile> files;
  std::vector<std::string> strict;
  std::vector<OptionalGroup> optionals;
  std::string java_component = "java-runtime-gamma";
  std::uint32_t java_major = 17;
  // The runtime's program as its manifest names it.
  // The vendor's runtime index names each system by its own key.
#ifdef _WIN32
  static constexpr const char* kJavaEntry = "bin/java.exe";
  static constexpr const char* kRuntimeKey = "windows-x64";
#else
  static constexpr const char* kJavaEntry = "bin/java";
  static constexpr const char* kRuntimeKey = "linux";
#endif
  // Manifest path → entry. The default holds kJavaEntry (on Linux a script
  // that execs system_java()), lib/release and a link release → lib/release.
  std::map<std::string, FixtureRuntimeEntry> runtime;
  std::string asset_index_id = "5";
  // Asset name → bytes. The default has two names with the same bytes.
  std::map<std::string, std::string> assets;
  // The index's authentication section; none: an offline pack.
  std::optional<AuthConfig> auth;
  // Last word on the manifest (arguments, jvmArgs, server, …).
  std::function<void(ProfileManifest&)> customize;

  // Makes the pack playable by the JVM: `game_jar` (the stand-in game) as the
  // client jar and "FakeGame" as the main class, and every library artifact
  // a real archive, so that each class-path entry opens.
  void play_with(const std::string& game_jar);

  // The manifest as served under `base` (ends with "/").
  ProfileManifest manifest(const std::string& base) const;
  // Every file of the layout above, path below the base → bytes.
  std::map<std::string, std::string> tree(const std::string& base) const;

  // Routes every file of the tree on `server` under "/"; answers the base URL.
  std::string serve(FakeHttp& server) const;
  // Writes the tree into `root` for a static server that serves `root` at
  // `base`. Throws std::runtime_error when a file cannot be written.
  void write_to(const std::filesystem::path& root, const std::string& base) const;

  // Endpoints whose vendor addresses lead into the tree at `base`.
  static net::Endpoints endpoints(const std::string& base);
  // The same as ARVOLET_URL_* variables, for a program in another process.
  static std::map<std::string, std::string> environment(const std::string& base);
};

// The path of the system JDK's java: the Debian JDK 17 when present, else
// the first "java" on PATH; the stand-in fake_java in a build with
// ARVOLET_JAVA_STANDIN.
std::string system_java();

// The SHA-1 of `bytes` in the case the manifests use.
std::string fixture_sha1(const std::string& bytes);

}  // namespace arvolet::test
