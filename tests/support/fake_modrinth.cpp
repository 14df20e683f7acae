/*
 * Keeps projects, version documents and the search reply in one shared store, and registers
 * handlers on the HTTP fake that read the store when a request comes. project() and version()
 * build documents and pass them to project_document() and version_document(), which store them
 * under the mutex and then have serve_project() register that id's routes. A document changed
 * later therefore shows in the next reply without a new route. File bytes are the exception:
 * version() gives each file a route holding its own copy. The query methods filter the server's
 * request log by path.
 */
#include "support/fake_modrinth.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>

#include "common/hash/sha1.h"

namespace arvolet::test {

using nlohmann::json;

// Handlers hold this through a shared_ptr, so a route called after the FakeModrinth is gone still
// finds it alive. `mu` guards every other member, since a test may write while handlers read.
struct FakeModrinth::Catalogue {
  mutable std::mutex mu;
  std::map<std::string, std::optional<std::string>> projects;  // id → body (none: 404)
  std::map<std::string, std::vector<json>> versions;           // id → list, newest first
  std::set<std::string> routed;
  Reply search{200, {}, R"({"hits":[]})", "application/json"};
  std::chrono::milliseconds delay{0};

  // Takes `mu` itself, and std::mutex is not recursive, so callers must have released it. The
  // delay adds to the reply's own: 50 ms set in a reply plus a catalogue delay of 20 ms waits 70
  // ms.
  Reply delayed(Reply reply) const {
    std::lock_guard lock(mu);
    reply.delay_head += delay;
    return reply;
  }
};

namespace {

Reply json_reply(const json& body, int status = 200) { return Reply{status, {}, body.dump(), "application/json"}; }

// Turns "a+b%2Fc" into "a b/c". A '%' without two hex digits after it stays as it is, so "50%"
// comes back unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Both digits were checked, so stoi cannot throw. Each escape yields one raw byte, which
      // lets a multi-byte UTF-8 character come together from several escapes.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// True when `asked` (a JSON array text, or none) lets `offered` through: no
// filter, an empty one, or a name both hold.
bool passes(const std::multimap<std::string, std::string>& pairs, const std::string& name, const json& doc) {
  auto it = pairs.find(name);
  if (it == pairs.end()) return true;
  // Exceptions are off: malformed text gives a discarded value, which is no array and so counts as
  // no filter.
  json asked = json::parse(it->second, nullptr, false);
  if (!asked.is_array() || asked.empty()) return true;
  const json* offered = doc.is_object() && doc.contains(name) ? &doc.at(name) : nullptr;
  // Once a filter is asked for, a version without that list fails it. Asking ["1.20.1","1.21"] of
  // a version offering ["1.21"] passes, since one common name is enough.
  if (!offered || !offered->is_array()) return false;
  for (const json& a : asked) {
    if (std::find(offered->begin(), offered->end(), a) != offered->end()) return true;
  }
  return false;
}

}  // namespace

// Splits before decoding, so an escaped '&' or '=' inside a value cannot act as a separator.
// "a=1&b" gives ("a","1") and ("b",""); an empty piece, as in "a&&b", gives a pair of empty
// strings, while a trailing '&' adds nothing.
std::multimap<std::string, std::string> form_pairs(const std::string& query) {
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view pair(query.data() + start, end - start);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      out.emplace(form_decode(pair), "");
    } else {
      out.emplace(form_decode(pair.substr(0, eq)), form_decode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

FakeModrinth::FakeModrinth(FakeHttp& http, std::string prefix)
    : http_(http), prefix_(std::move(prefix)), catalogue_(std::make_shared<Catalogue>()) {
  auto catalogue = catalogue_;
  http_.route("GET", prefix_ + "/v2/search", [catalogue](const RecordedRequest&) {
    Reply reply;
    {
      // Copied in a scope of its own, so that the lock is gone when delayed() takes it again.
      std::lock_guard lock(catalogue->mu);
      reply = catalogue->search;
    }
    return catalogue->delayed(reply);
  });
  http_.route("POST", prefix_ + "/v2/version_files", [catalogue](const RecordedRequest& r) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("hashes")) return json_reply({{"error", "bad body"}}, 400);
    // Maps each hash found to its version document; a hash no file has is simply absent from the
    // answer.
    json found = json::object();
    std::lock_guard lock(catalogue->mu);
    for (const json& hash : body["hashes"]) {
      for (const auto& [id, list] : catalogue->versions) {
        for (const json& version : list) {
          // The first version holding a hash wins, in the order of project ids and then of each
          // list. The check for "files" must come before the lookup below, because reading a
          // missing key of a const json is undefined.
          if (found.contains(hash.get<std::string>()) || !version.contains("files")) continue;
          for (const json& file : version["files"]) {
            if (file.is_object() && file.contains("hashes") && file["hashes"].value("sha1", "") == hash) {
              found[hash.get<std::string>()] = version;
            }
          }
        }
      }
    }
    Reply reply = json_reply(found);
    // Set directly, because `mu` is still held here and delayed() would lock it a second time.
    reply.delay_head = catalogue->delay;
    return reply;
  });
}

std::string FakeModrinth::root() const { return http_.url(prefix_); }

net::Endpoints FakeModrinth::endpoints() const {
  net::Endpoints e;
  e.modrinth = root();
  return e;
}

void FakeModrinth::serve_project(const std::string& id) {
  {
    std::lock_guard lock(catalogue_->mu);
    // insert() reports false for an id seen before, so storing further documents for it registers
    // nothing more.
    if (!catalogue_->routed.insert(id).second) return;
  }
  auto catalogue = catalogue_;
  http_.route("GET", prefix_ + "/v2/project/" + id, [catalogue, id](const RecordedRequest&) {
    std::optional<std::string> body;
    {
      std::lock_guard lock(catalogue->mu);
      auto it = catalogue->projects.find(id);
      if (it != catalogue->projects.end()) body = it->second;
    }
    // A project known only through its versions has no body: its document answers 404 while its
    // version list is served.
    if (!body) return catalogue->delayed(Reply{404, {}, "", "text/plain"});
    return catalogue->delayed(Reply{200, {}, *body, "application/json"});
  });
  http_.route("GET", prefix_ + "/v2/project/" + id + "/version", [catalogue, id](const RecordedRequest& r) {
    auto pairs = form_pairs(r.query);
    json list = json::array();
    {
      std::lock_guard lock(catalogue->mu);
      auto it = catalogue->versions.find(id);
      // Unknown means neither versions nor a document; a project with a document alone answers an
      // empty list.
      if (it == catalogue->versions.end() && !catalogue->projects.contains(id)) {
        return Reply{404, {}, "", "text/plain"};
      }
      if (it != catalogue->versions.end()) {
        for (const json& version : it->second) {
          if (passes(pairs, "game_versions", version) && passes(pairs, "loaders", version)) list.push_back(version);
        }
      }
    }
    return catalogue->delayed(json_reply(list));
  });
}

void FakeModrinth::project(const std::string& id, const std::string& title, const std::string& type,
                           const std::string& icon_url) {
  json doc = {{"id", id}, {"slug", id}, {"title", title}, {"project_type", type}};
  if (!icon_url.empty()) doc["icon_url"] = icon_url;
  project_document(id, doc.dump());
}

void FakeModrinth::project_document(const std::string& id, std::string body) {
  {
    std::lock_guard lock(catalogue_->mu);
    // Stored before serve_project() adds the route, so the first request already finds the
    // document.
    catalogue_->projects[id] = std::move(body);
  }
  serve_project(id);
}

json FakeModrinth::version(const std::string& project_id, const FakeModVersion& v) {
  std::vector<FakeModFile> files = v.files;
  if (files.empty()) {
    files.push_back({default_filename(project_id, v.number), default_bytes(project_id, v.number), true});
  }
  // For project "core" and number "1.2.0" the id is "core-1.2.0"; without files given, the one
  // file is "core-1.2.0.jar" holding "core 1.2.0".
  json doc = {{"id", project_id + "-" + v.number},
              {"project_id", project_id},
              {"version_number", v.number},
              {"game_versions", v.game_versions},
              {"loaders", v.loaders},
              {"files", json::array()},
              {"dependencies", json::array()}};
  for (const FakeModFile& f : files) {
    const std::string url = file_url(project_id, v.number, f.filename);
    doc["files"].push_back({{"url", url},
                            {"filename", f.filename},
                            {"primary", f.primary},
                            {"size", f.bytes.size()},
                            {"hashes", {{"sha1", sha1_hex(f.bytes)}, {"sha512", "00"}}}});
    auto catalogue = catalogue_;
    // Cutting the server's base off the URL leaves the path to route. The bytes are copied into
    // the handler because `files` ends with this call; the delay is still read from the catalogue
    // at each request.
    http_.route("GET", url.substr(http_.url().size()), [catalogue, bytes = f.bytes](const RecordedRequest&) {
      return catalogue->delayed(Reply{200, {}, bytes, "application/java-archive"});
    });
  }
  for (const std::string& dep : v.requires_projects) {
    doc["dependencies"].push_back({{"version_id", nullptr}, {"project_id", dep}, {"dependency_type", "required"}});
  }
  for (const json& dep : v.other_dependencies) doc["dependencies"].push_back(dep);
  // Stores a copy, so a caller changing the returned document does not change what is served.
  version_document(project_id, doc);
  return doc;
}

void FakeModrinth::version_document(const std::string& project_id, json document) {
  {
    std::lock_guard lock(catalogue_->mu);
    catalogue_->versions[project_id].push_back(std::move(document));
  }
  serve_project(project_id);
}

// The project document is replaced but the version is appended: calling this twice for one id
// leaves two versions, both numbered "1.0.0".
void FakeModrinth::mod(const std::string& id, const std::string& title, std::vector<std::string> requires_projects,
                       const std::string& mc, std::vector<std::string> loaders) {
  project(id, title);
  FakeModVersion v;
  v.game_versions = {mc};
  v.loaders = std::move(loaders);
  v.requires_projects = std::move(requires_projects);
  version(id, v);
}

std::string FakeModrinth::file_url(const std::string& project_id, const std::string& number,
                                   const std::string& filename) const {
  return http_.url(prefix_ + "/cdn/" + project_id + "/" + number + "/" + filename);
}

std::string FakeModrinth::default_bytes(const std::string& project_id, const std::string& number) {
  return project_id + " " + number;
}

std::string FakeModrinth::default_filename(const std::string& project_id, const std::string& number) {
  return project_id + "-" + number + ".jar";
}

void FakeModrinth::search_reply(Reply reply) {
  std::lock_guard lock(catalogue_->mu);
  catalogue_->search = std::move(reply);
}

void FakeModrinth::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(catalogue_->mu);
  catalogue_->delay = delay;
}

std::vector<std::string> FakeModrinth::version_queries(const std::string& project_id) const {
  std::vector<std::string> out;
  for (const RecordedRequest& r : http_.requests()) {
    // Compares the whole path, so asking for project "a" does not pick up requests for "ab".
    if (r.path == prefix_ + "/v2/project/" + project_id + "/version") out.push_back(r.query);
  }
  return out;
}

std::vector<std::string> FakeModrinth::search_queries() const {
  std::vector<std::string> out;
  for (const RecordedRequest& r : http_.requests()) {
    if (r.path == prefix_ + "/v2/search") out.push_back(r.query);
  }
  return out;
}

std::size_t FakeModrinth::request_count() const {
  std::size_t n = 0;
  // Each match adds 1. The slash keeps a prefix "/mr" from counting "/mrx/…".
  for (const RecordedRequest& r : http_.requests()) n += r.path.starts_with(prefix_ + "/");
  return n;
}

}  // namespace arvolet::test
