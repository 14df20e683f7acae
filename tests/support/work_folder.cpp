/*
 * Builds version documents and serves them from a fake vendor over local HTTP, or writes them
 * straight into a work folder. A published document is turned into bytes once; those bytes are
 * served, hashed and entered in the version list, so a client that checks the hash finds it right.
 * FakeVendor keeps the list and renews the manifest route after an addition.
 */
#include "support/work_folder.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "common/files.h"
#include "support/profile_fixture.h"

namespace arvolet::test {

namespace fs = std::filesystem;

namespace {

net::HttpClient quick_client() {
  net::HttpOptions options;
  options.retry_pause = std::chrono::milliseconds(1);
  auto client = net::build_http_client(options);
  if (!client) throw std::runtime_error(error_chain(client.error()));
  return std::move(*client);
}

}  // namespace

Doc vanilla_document(const std::string& id, const std::string& vendor_base) {
  return Doc{
      {"id", id},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"arguments",
       {{"game", {"--username", "${auth_player_name}"}},
        {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}},
      {"assetIndex",
       {{"id", "17"},
        {"sha1", std::string(40, 'a')},
        {"size", 100},
        {"totalSize", 1000},
        {"url", vendor_base + "/indexes/17.json"}}},
      {"downloads",
       {{"client", {{"sha1", std::string(40, 'c')}, {"size", 42}, {"url", vendor_base + "/client.jar"}}}}},
      {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 21}}},
      {"libraries",
       {{{"name", "org.ow2.asm:asm:9.3"},
         {"downloads",
          {{"artifact",
            {{"path", "org/ow2/asm/asm/9.3/asm-9.3.jar"},
             {"sha1", std::string(40, 'b')},
             {"size", 7},
             {"url", vendor_base + "/vendor-libraries/org/ow2/asm/asm/9.3/asm-9.3.jar"}}}}}}}},
  };
}

Doc child_document(const std::string& id, const std::string& parent, Doc libraries) {
  return Doc{{"id", id}, {"inheritsFrom", parent}, {"libraries", std::move(libraries)}};
}

Doc maven_library(const std::string& name, const std::string& repository) {
  // Pairs that begin with a string make nlohmann's braces an object, here with two keys, and not
  // an array.
  return Doc{{"name", name}, {"url", repository}};
}

FakeVendor::FakeVendor() : http(quick_client()) {
  endpoints.vendor_meta = server.url();
  endpoints.vendor_libraries = server.url("/vendor-libraries");
  endpoints.modrinth = server.url("/modrinth");
  // An empty version list is served from the start; `list_` already has its initial array when the
  // constructor's body runs.
  server.route("GET", "/mc/game/version_manifest_v2.json",
               Reply{.body = Doc{{"versions", list_}}.dump(), .content_type = "application/json"});
}

std::string id_in_url(const std::string& id) {
  std::string out;
  // Spaces alone are encoded. A "%" or other reserved character in an id passes through unchanged.
  for (char c : id) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

void FakeVendor::publish_version(const Doc& document) {
  const std::string id = document.at("id");
  // Keep this one string for both serving and hashing: a second dump with another indent would
  // have a different SHA-1.
  const std::string bytes = document.dump(2);
  const std::string url = serve("/documents/" + id_in_url(id) + ".json", bytes);
  list_.push_back(Doc{{"id", id}, {"type", "release"}, {"url", url}, {"sha1", fixture_sha1(bytes)}});
  // The reply holds finished text, not a view of `list_`, so the manifest has to be dumped again
  // after the addition.
  server.route("GET", "/mc/game/version_manifest_v2.json",
               Reply{.body = Doc{{"versions", list_}}.dump(), .content_type = "application/json"});
}

std::string FakeVendor::serve(const std::string& path, const std::string& bytes) {
  server.route("GET", path, Reply{.body = bytes});
  return server.url(path);
}

void write_version(const fs::path& ws, const Doc& document) {
  const std::string id = document.at("id");
  const fs::path path = ws / "versions" / id / (id + ".json");
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << document.dump(2);
}

std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> out;
  // The iterator's default options do not follow folder symlinks, so a link is listed but what
  // lies behind it is not.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = path_utf8(it->path().lexically_relative(root));
#ifdef _WIN32
    std::replace(rel.begin(), rel.end(), '\\', '/');  // "\\" is no name character there
#endif
    // is_directory() follows links, hence the second test: a real folder gives "config/", a link
    // to a folder gives "config".
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    out.push_back(rel);
  }
  // Directory iteration has no fixed order; sorting makes two lists comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace arvolet::test
