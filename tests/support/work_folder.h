#pragma once
// Game work folders for the build core's tests: version documents written
// into versions/<id>/<id>.json, files below the folder, and a FakeHttp that
// answers as the game vendor (version list, documents, libraries) and as a
// Maven repository.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/net/endpoints.h"
#include "common/net/http_client.h"
#include "support/fake_http.h"
#include "support/temp_dir.h"

namespace arvolet::test {

using Doc = nlohmann::ordered_json;

// A version id in a URL path as the vendor and the loaders' metadata write
// it: "1.14 Pre-Release 5" as "1.14%20Pre-Release%205".
std::string id_in_url(const std::string& id);

// A complete vanilla document: main class, client jar, asset index, Java 21,
// modern arguments whose JVM list holds "${classpath}", and one vendor
// library with a full download record (address on `vendor_base`).
Doc vanilla_document(const std::string& id, const std::string& vendor_base);

// A loader document over `parent` with the given libraries and nothing else.
Doc child_document(const std::string& id, const std::string& parent, Doc libraries = Doc::array());

// A library entry of the plain Maven style: a name and a repository.
Doc maven_library(const std::string& name, const std::string& repository);

// The fake vendor and Maven host, with a client whose retry pause is 1 ms.
class FakeVendor {
 public:
  FakeVendor();

  FakeHttp server;
  // vendor_meta = the server, vendor_libraries = "/vendor-libraries", modrinth = "/modrinth" on it
  net::Endpoints endpoints;
  net::HttpClient http;

  // Lists `document` in the version list and serves it at /documents/<id>.json
  // (the id as id_in_url writes it).
  void publish_version(const Doc& document);
  // Serves `bytes` at `path`; answers the full URL.
  std::string serve(const std::string& path, const std::string& bytes);

 private:
  Doc list_ = Doc::array();
};

// Writes `document` as versions/<id>/<id>.json below `ws`.
void write_version(const std::filesystem::path& ws, const Doc& document);

// Every entry below `root` (folders with a trailing "/"), relative with "/" between names, sorted:
// to see that nothing was written where it should not be.
std::vector<std::string> tree_of(const std::filesystem::path& root);

}  // namespace arvolet::test
