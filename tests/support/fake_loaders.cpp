/*
 * Turns game and mod-loader test data into GET routes on a FakeHttp that the caller owns.
 * endpoints() gives each service a root path and the other methods register routes below those
 * same roots, so a root changed in one place must change in the other. The version list is rebuilt
 * from games_ with each added game; the other answers are set directly, and a repeated call for
 * the same path replaces the earlier answer. fake_installer_jar stands apart and makes jar bytes
 * that can be passed to forge_installer or neoforge_installer.
 */
#include "support/fake_loaders.h"


#include "common/hash/sha1.h"
#include "support/work_folder.h"
#include "support/zip_fixture.h"

namespace arvolet::test {

namespace {

// Filled by position, like the other replies here, so it depends on the order of Reply's first
// four members.
Reply json_reply(const std::string& body) { return Reply{200, {}, body, "application/json"}; }

// {"a", "b"} gives "a,b" and an empty list gives "". Items are not escaped, so none may contain a
// comma.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

}  // namespace

std::string fake_installer_jar(const FakeInstallerSpec& spec) {
#ifndef ARVOLET_FAKE_INSTALLER_JAR
#error "ARVOLET_FAKE_INSTALLER_JAR names the built stand-in installer"
#endif
  auto entries = read_zip(ARVOLET_FAKE_INSTALLER_JAR);
  // One key=value per line, values unescaped: a line break inside one would start a new line of
  // its own.
  std::string props = "id=" + spec.id + "\ninheritsFrom=" + spec.inherits_from +
                      "\nlibraries=" + joined(spec.libraries) + "\nfiles=" + joined(spec.files) +
                      "\ndocument=" + (spec.write_document ? "true" : "false") +
                      "\nexit=" + std::to_string(spec.exit_code) + "\n";
  entries.push_back(ZipEntry{"fake-installer.properties", props});
  return zip_bytes(entries);
}

// Publishes an empty version list at once, so a test that adds no game gets valid JSON rather than
// a 404.
FakeLoaders::FakeLoaders(FakeHttp& http) : http_(http) { serve_manifest(); }

net::Endpoints FakeLoaders::endpoints() const {
  // This class routes nothing below /resources, /libraries, /modrinth or /injector; requests there
  // get 404 unless the test adds routes itself.
  net::Endpoints e;
  e.vendor_meta = http_.url("/vendor");
  e.vendor_resources = http_.url("/resources");
  e.vendor_libraries = http_.url("/libraries");
  e.modrinth = http_.url("/modrinth");
  e.fabric = http_.url("/fabric");
  e.quilt = http_.url("/quilt");
  e.forge_promotions = http_.url("/forge-files");
  e.forge_maven = http_.url("/forge-maven");
  e.neoforge_maven = http_.url("/neoforge-maven");
  e.injector = http_.url("/injector");
  return e;
}

// Hash and size come from the jar's own bytes, so they match what add_game serves. `mc` stays as
// given in "id" and is converted only inside the address.
std::string FakeLoaders::game_document(const std::string& mc, const std::string& client_jar) const {
  return R"({"id":")" + mc + R"(","type":"release","mainClass":"FakeGame","libraries":[],)" +
         R"("downloads":{"client":{"url":")" + http_.url("/vendor/client/" + id_in_url(mc) + ".jar") + R"(","sha1":")" +
         sha1_hex(client_jar) + R"(","size":)" + std::to_string(client_jar.size()) + "}}}";
}

void FakeLoaders::add_game(const std::string& mc, const std::string& client_jar, std::optional<std::string> document) {
  const std::string doc = document ? *document : game_document(mc, client_jar);
  http_.route("GET", "/vendor/v1/" + id_in_url(mc) + ".json", json_reply(doc));
  http_.route("GET", "/vendor/client/" + id_in_url(mc) + ".jar", Reply{200, {}, client_jar});
  // Hashes the text actually served, a replacement document included, so the list's sha1 matches
  // it. Entries are only appended: add each `mc` once, or it is listed twice.
  games_.emplace_back(mc, sha1_hex(doc));
  // Must follow the append, because the list is built from games_.
  serve_manifest();
}

// Writes the whole list anew, in the order games were added, and replaces the route's former
// reply.
void FakeLoaders::serve_manifest() {
  std::string versions;
  for (const auto& [id, sha1] : games_) {
    versions += (versions.empty() ? "" : ",") + std::string(R"({"id":")") + id + R"(","type":"release","url":")" +
                http_.url("/vendor/v1/" + id_in_url(id) + ".json") + R"(","sha1":")" + sha1 + R"("})";
  }
  http_.route("GET", "/vendor/mc/game/version_manifest_v2.json",
              json_reply(R"({"latest":{},"versions":[)" + versions + "]}"));
}

void FakeLoaders::loader_list(const std::string& service, const std::string& mc, const std::string& json) {
  // Any name other than "quilt" is served as Fabric, a misspelt one too. The API version belongs
  // to the route, as endpoints() ends at the service's root.
  const std::string root = service == "quilt" ? "/quilt/v3" : "/fabric/v2";
  http_.route("GET", root + "/versions/loader/" + id_in_url(mc), json_reply(json));
}

void FakeLoaders::loader_profile(const std::string& service, const std::string& mc, const std::string& version,
                                 const std::string& json) {
  const std::string root = service == "quilt" ? "/quilt/v3" : "/fabric/v2";
  http_.route("GET", root + "/versions/loader/" + id_in_url(mc) + "/" + version + "/profile/json", json_reply(json));
}

void FakeLoaders::forge_promotions(const std::string& json) {
  http_.route("GET", "/forge-files/net/minecraftforge/forge/promotions_slim.json", json_reply(json));
}

void FakeLoaders::neoforge_versions(const std::string& json) {
  http_.route("GET", "/neoforge-maven/api/maven/versions/releases/net/neoforged/neoforge", json_reply(json));
}

// For "1.20.1" and "47.2.0" the folder is "1.20.1-47.2.0" and the file
// "forge-1.20.1-47.2.0-installer.jar".
std::string FakeLoaders::forge_installer_path(const std::string& mc, const std::string& version) {
  const std::string full = mc + "-" + version;
  return "/forge-maven/net/minecraftforge/forge/" + full + "/forge-" + full + "-installer.jar";
}

std::string FakeLoaders::neoforge_installer_path(const std::string& version) {
  return "/neoforge-maven/releases/net/neoforged/neoforge/" + version + "/neoforge-" + version + "-installer.jar";
}

void FakeLoaders::forge_installer(const std::string& mc, const std::string& version, const std::string& jar,
                                  std::optional<std::string> sha1_body) {
  serve_jar(forge_installer_path(mc, version), jar, std::move(sha1_body));
}

void FakeLoaders::neoforge_installer(const std::string& version, const std::string& jar,
                                     std::optional<std::string> sha1_body) {
  serve_jar(neoforge_installer_path(version), jar, std::move(sha1_body));
}

void FakeLoaders::serve_jar(const std::string& path, const std::string& jar, std::optional<std::string> sha1_body) {
  http_.route("GET", path, Reply{200, {}, jar, "application/java-archive"});
  // The part after the last "/", which is the jar's file name.
  const std::string name = path.substr(path.rfind('/') + 1);
  // By default the digest, two blanks, the file name and a line break. A given `sha1_body` is sent
  // untouched, so a test can serve a checksum that does not match the jar.
  http_.route("GET", path + ".sha1", Reply{200, {}, sha1_body ? *sha1_body : sha1_hex(jar) + "  " + name + "\n",
                                           "text/plain"});
}

}  // namespace arvolet::test
