#pragma once
// Modrinth on a FakeHttp, over one catalogue of projects and their versions:
// search, projects, version lists filtered by the versions' game_versions
// and loaders, the files with real bytes and SHA-1s, and the build core's
// version_files lookup by SHA-1 (so a file added from here is known to it).
//
// Layout below `prefix` on the server (endpoints().modrinth = url(prefix)):
//   GET  /v2/search                      search_reply(), the query recorded raw
//   GET  /v2/project/<id>                the project document
//   GET  /v2/project/<id>/version        its versions, newest first, filtered
//   POST /v2/version_files               {"hashes":[…],"algorithm":"sha1"}
//   GET  /cdn/<id>/<version>/<filename>  a file's bytes
// Project ids are served as written: an id that needs escaping has no route.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/net/endpoints.h"
#include "support/fake_http.h"

namespace arvolet::test {

// One file of a version.
struct FakeModFile {
  std::string filename;
  std::string bytes;
  bool primary = false;
};

// One version of a project.
struct FakeModVersion {
  std::string number = "1.0.0";  // version_number, also its id
  std::vector<std::string> game_versions{"1.20.1"};
  std::vector<std::string> loaders{"fabric"};
  // None: one primary file "<project>-<number>.jar" holding "<project> <number>".
  std::vector<FakeModFile> files;
  // Project ids of required dependencies.
  std::vector<std::string> requires_projects;
  // Further dependency records, as Modrinth writes them (after the required ones).
  nlohmann::json other_dependencies = nlohmann::json::array();
};

class FakeModrinth {
 public:
  // Serves on `http` below `prefix` ("" or "/…"); `http` must outlive it.
  explicit FakeModrinth(FakeHttp& http, std::string prefix = "");

  // The API's root (what Endpoints::modrinth takes).
  std::string root() const;
  // Every endpoint unset but modrinth, which is root().
  net::Endpoints endpoints() const;

  // A project document {id, slug, title, project_type, icon_url (when not
  // empty)}; replaces an earlier one of that id.
  void project(const std::string& id, const std::string& title, const std::string& type = "mod",
               const std::string& icon_url = "");
  // The project answered by these bytes instead (any JSON, or none at all).
  void project_document(const std::string& id, std::string body);
  // Appends a version to the project's list (the first added is listed
  // first) and answers the document as served.
  nlohmann::json version(const std::string& project_id, const FakeModVersion& v);
  // Appends a version document as it is (for shapes Modrinth never sends);
  // filtering reads its game_versions and loaders when they are arrays.
  void version_document(const std::string& project_id, nlohmann::json document);
  // A mod with one version for `mc` and `loaders` requiring `requires_projects`.
  void mod(const std::string& id, const std::string& title, std::vector<std::string> requires_projects = {},
           const std::string& mc = "1.20.1", std::vector<std::string> loaders = {"fabric"});

  // The URL of a file of a version, and its bytes as generated when none given.
  std::string file_url(const std::string& project_id, const std::string& number, const std::string& filename) const;
  static std::string default_bytes(const std::string& project_id, const std::string& number);
  static std::string default_filename(const std::string& project_id, const std::string& number);

  // What GET /v2/search answers (by default {"hits":[]}).
  void search_reply(Reply reply);
  // Waits this long before every answer (benchmarks).
  void set_delay(std::chrono::milliseconds delay);

  // The raw queries sent to a project's version list, and to the search, in order.
  std::vector<std::string> version_queries(const std::string& project_id) const;
  std::vector<std::string> search_queries() const;
  // How many requests went below the prefix.
  std::size_t request_count() const;

 private:
  struct Catalogue;
  // Routes the project's document and version list, once.
  void serve_project(const std::string& id);

  FakeHttp& http_;
  std::string prefix_;
  std::shared_ptr<Catalogue> catalogue_;
};

// The pairs of a form-encoded query, decoded.
std::multimap<std::string, std::string> form_pairs(const std::string& query);

}  // namespace arvolet::test
