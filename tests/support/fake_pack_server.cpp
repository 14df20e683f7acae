/*
 * Answers administration requests by changing a pack folder on disk, which the same HTTP server
 * hands out under /pack/. Uploaded objects live only as files named by their hash, while the index
 * is kept in memory and written out whole after each change. A publisher would ask which hashes
 * are missing, PUT those objects, then PUT the pack, which stores its manifest and enters its
 * summary in the index. Handlers consult auth_ for a refusal before they change the folder or the
 * index. mutex_ guards the index, counters, scripts and hook, but not the object files.
 */
#include "support/fake_pack_server.h"

#include <fstream>
#include <iterator>

#include "common/hash/sha1.h"

namespace arvolet::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Both prefixes end in '/', so handlers get the hash or pack id by cutting off the prefix's size.
constexpr std::string_view kObjects = "/api/admin/objects/";
constexpr std::string_view kPacks = "/api/admin/packs/";

Reply bad_request(const std::string& message) {
  return json_reply(400, json{{"errorMessage", message}}.dump());
}

// Replaces the whole file. A folder that cannot be created throws, while a failed open or write
// only marks the stream and goes unreported.
void write_bytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Accepts lower-case digits only. Such a string holds no separator or dot, which keeps the paths
// built by object_file() below objects/.
bool hex40(std::string_view s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A hash starting "ab12" lies at objects/ab/ab12….
fs::path object_file(const fs::path& root, std::string_view sha1) {
  return root / "objects" / std::string(sha1.substr(0, 2)) / std::string(sha1);
}

}  // namespace

// auth_ is declared last and thus already built here, so url() can be used for the index. The
// index is written before the routes are added, so /pack/ has one from its first answer.
FakePackServer::FakePackServer(int port, bool auth_in_index, fs::path root)
    : folder_(root.empty() ? dir_.path() : std::move(root)), auth_(port) {
  index_ = json{{"format", 1}, {"name", "Pack"}, {"profiles", json::array()}};
  if (auth_in_index) {
    index_["auth"] = {{"url", url()},
                      {"injector", {{"sha1", std::string(40, '0')}, {"size", 0}, {"url", "injector.jar"}}}};
  }
  {
    std::lock_guard lock(mutex_);
    write_index();
  }
  FakeHttp& h = http();
  h.route("POST", "/api/admin/objects/missing", [this](const RecordedRequest& r) { return missing(r); });
  h.route_prefix("PUT", std::string(kObjects), [this](const RecordedRequest& r) { return put_object(r); });
  h.route_prefix("PUT", std::string(kPacks), [this](const RecordedRequest& r) { return put_pack(r); });
  h.route_prefix("DELETE", std::string(kPacks), [this](const RecordedRequest& r) { return delete_pack(r); });
  h.route("PATCH", "/api/admin/index", [this](const RecordedRequest& r) { return patch_index(r); });
  h.serve_folder("/pack/", folder());
  // For a process that runs it: the counters over HTTP.
  h.route("GET", "/fake/counters", [this](const RecordedRequest&) {
    // One lock for both counters, so that they belong to the same moment.
    std::lock_guard lock(mutex_);
    return json_reply(200, json{{"uploadRequests", upload_requests_}, {"uploadedBytes", uploaded_bytes_}}.dump());
  });
}

void FakePackServer::write_index() { write_bytes(folder() / "index.json", index_.dump(2)); }

void FakePackServer::set_injector(const std::string& jar) {
  std::lock_guard lock(mutex_);
  // The jar goes to disk before the index that gives its hash and size.
  write_bytes(folder() / "injector.jar", jar);
  index_["auth"]["injector"] = {{"sha1", sha1_hex(jar)}, {"size", jar.size()}, {"url", "injector.jar"}};
  write_index();
}

void FakePackServer::hold(const std::string& bytes) { write_bytes(object_file(folder(), sha1_hex(bytes)), bytes); }

bool FakePackServer::holds(std::string_view sha1) const {
  std::error_code ec;
  // The hash is checked before it becomes a path. The error_code overload makes an unreadable path
  // count as not held instead of throwing.
  return hex40(sha1) && fs::is_regular_file(object_file(folder(), sha1), ec);
}

std::string FakePackServer::object(std::string_view sha1) const {
  if (!holds(sha1)) return {};
  std::ifstream in(object_file(folder(), sha1), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t FakePackServer::upload_requests() const {
  std::lock_guard lock(mutex_);
  return upload_requests_;
}

std::uint64_t FakePackServer::uploaded_bytes() const {
  std::lock_guard lock(mutex_);
  return uploaded_bytes_;
}

std::vector<json> FakePackServer::published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

json FakePackServer::index() const {
  std::lock_guard lock(mutex_);
  return index_;
}

void FakePackServer::script_missing(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  missing_script_ = std::move(body);
}

void FakePackServer::script_upload(std::string sha1, std::optional<Reply> reply) {
  std::lock_guard lock(mutex_);
  if (reply) {
    upload_scripts_[std::move(sha1)] = std::move(*reply);
  } else {
    // Removes just this key: taking away the script for "" leaves those for single hashes in
    // force.
    upload_scripts_.erase(sha1);
  }
}

void FakePackServer::on_upload(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  upload_hook_ = std::move(hook);
}

Reply FakePackServer::missing(const RecordedRequest& r) {
  if (auto refusal = auth_.admin_refusal(r)) return *refusal;
  {
    std::lock_guard lock(mutex_);
    // Sent as it is, without reading the request, but only after the refusal check, so a script
    // does not hide a failed sign-in.
    if (missing_script_) return json_reply(200, *missing_script_);
  }
  json asked = json::parse(r.body, nullptr, false);
  if (!asked.is_array()) return bad_request("ожидался массив хешей");
  json lacking = json::array();
  for (const json& h : asked) {
    // One malformed entry rejects the whole request. Otherwise the answer keeps the asked order:
    // asking [A, B, C] while B is held gives [A, C].
    if (!h.is_string() || !hex40(h.get<std::string>())) return bad_request("неверный хеш");
    if (!holds(h.get<std::string>())) lacking.push_back(h);
  }
  return json_reply(200, lacking.dump());
}

Reply FakePackServer::put_object(const RecordedRequest& r) {
  std::string sha1 = r.path.substr(kObjects.size());
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the hook runs without mutex_: it may block, or call upload_requests() and
    // the like, without a deadlock.
    hook = upload_hook_;
  }
  if (hook) hook(sha1);
  {
    std::lock_guard lock(mutex_);
    // Counted before scripts, refusal and checks, so rejected uploads count too.
    ++upload_requests_;
    uploaded_bytes_ += r.body.size();
    // A script for this very hash wins over the one for every object, kept under the empty key.
    // Either returns before authentication and storing.
    for (const std::string& key : {sha1, std::string()})
      if (auto it = upload_scripts_.find(key); it != upload_scripts_.end()) return it->second;
  }
  if (auto refusal = auth_.admin_refusal(r)) return *refusal;
  if (!hex40(sha1)) return bad_request("неверный хеш");
  if (sha1_hex(r.body) != sha1) return bad_request("содержимое не совпадает с хешем");
  write_bytes(object_file(folder(), sha1), r.body);
  return Reply{.status = 204};
}

Reply FakePackServer::put_pack(const RecordedRequest& r) {
  if (auto refusal = auth_.admin_refusal(r)) return *refusal;
  std::string id = r.path.substr(kPacks.size());
  json body = json::parse(r.body, nullptr, false);
  // Reading "summary" from a mutable object adds null when it is absent, which then fails
  // is_object(); testing body.is_object() first keeps that lookup from throwing.
  if (id.empty() || id.find('/') != std::string::npos || !body.is_object() || !body.contains("manifest") ||
      !body["summary"].is_object())
    return bad_request("неверная сборка");
  // Serialised once: the bytes written and the bytes hashed for the summary must be the same, or
  // players' hash check would not match.
  std::string manifest = body["manifest"].dump();
  std::lock_guard lock(mutex_);
  published_.push_back(body);
  write_bytes(folder() / "profiles" / (id + ".json"), manifest);
  json summary = body["summary"];
  summary["manifest"] = "profiles/" + id + ".json";
  summary["sha1"] = sha1_hex(manifest);
  json& profiles = index_["profiles"];
  bool replaced = false;
  // Publishing an id again replaces its entry in place, so the order of profiles stays; a new id
  // goes to the end.
  for (json& p : profiles)
    if (p["id"] == summary["id"]) {
      p = summary;
      replaced = true;
    }
  if (!replaced) profiles.push_back(summary);
  write_index();
  return Reply{.status = 204};
}

Reply FakePackServer::delete_pack(const RecordedRequest& r) {
  if (auto refusal = auth_.admin_refusal(r)) return *refusal;
  std::string id = r.path.substr(kPacks.size());
  std::lock_guard lock(mutex_);
  json& profiles = index_["profiles"];
  auto before = profiles.size();
  // erase() returns the iterator after the removed entry, so the loop must not advance again in
  // that case.
  for (auto it = profiles.begin(); it != profiles.end();) it = (*it)["id"] == id ? profiles.erase(it) : it + 1;
  // An unchanged size means no entry had this id, and neither the folder nor the index is touched.
  if (profiles.size() == before) return json_reply(404, R"({"errorMessage":"нет такой сборки"})");
  std::error_code ec;
  // A manifest file already gone is no error; the index entry is what counts.
  fs::remove(folder() / "profiles" / (id + ".json"), ec);
  write_index();
  return Reply{.status = 204};
}

Reply FakePackServer::patch_index(const RecordedRequest& r) {
  if (auto refusal = auth_.admin_refusal(r)) return *refusal;
  json body = json::parse(r.body, nullptr, false);
  // A missing key reads as null and fails is_string(), so both fields must be sent, even to change
  // one.
  if (!body.is_object() || !body["name"].is_string() || !body["message"].is_string())
    return bad_request("неверные данные");
  std::lock_guard lock(mutex_);
  index_["name"] = body["name"];
  index_["message"] = body["message"];
  write_index();
  return Reply{.status = 204};
}

}  // namespace arvolet::test
