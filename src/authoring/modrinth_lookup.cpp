#include "authoring/modrinth_lookup.h"

#include <algorithm>
#include <span>

#include "authoring/modrinth_api.h"
#include "common/hash/sha1.h"
#include "common/json/record.h"
#include "common/json/write.h"
#include "common/net/fetch.h"

namespace arvolet {

namespace {

// One file of a Modrinth version; only what the lookup reads.
struct VersionFile {
  std::string url;
  std::map<std::string, std::string> hashes;  // algorithm to hex digest
};

Result<void> from_json(const json::Value& v, VersionFile& out) {
  json::Record r(v, "struct VersionFile");
  r.required("url", out.url).required("hashes", out.hashes);
  return r.finish();
}

struct Version {
  std::vector<VersionFile> files;
};

Result<void> from_json(const json::Value& v, Version& out) {
  json::Record r(v, "struct Version");
  r.required("files", out.files);
  return r.finish();
}

using Answer = std::map<std::string, Version>;

std::string request_body(std::span<const std::string> batch) {
  json::Ordered body = json::Ordered::object();
  body["hashes"] = json::Ordered::array();
  for (const std::string& hash : batch) body["hashes"].push_back(hash);
  body["algorithm"] = "sha1";
  return json::to_compact_text(body);
}

// One batch's matches added to `found`.
Result<void> look_up_batch(const net::HttpClient& http, const std::string& url, std::span<const std::string> batch,
                           std::map<std::string, std::string>& found) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = request_body(batch);
  auto reply = http.send(request);
  if (!reply) return std::move(reply).error();
  if (reply->status >= 400 && reply->status <= 599) return net::status_error(url, reply->status);
  if (!reply->body) return std::move(reply->body).error();
  auto matches = modrinth_version_files_matches(*reply->body, batch);
  if (!matches) return std::move(matches).error();
  for (auto& [hash, url] : *matches) found.insert_or_assign(hash, std::move(url));
  return ok();
}

}  // namespace

Result<std::map<std::string, std::string>> modrinth_version_files_matches(std::string_view body,
                                                                          std::span<const std::string> batch) {
  auto answer = json::parse_as<Answer>(body);
  if (!answer) return std::move(answer).error();
  std::map<std::string, std::string> found;
  for (const auto& [hash, version] : *answer) {
    // Only what was asked: a hash the batch did not hold (say, of a file that
    // is no archive) must not send that file to Modrinth's copy.
    if (std::find(batch.begin(), batch.end(), hash) == batch.end()) continue;
    // Files that Modrinth names are what players will fetch: only ever from
    // another server.
    for (const VersionFile& file : version.files) {
      if (auto allowed = net::require_http_url(file.url); !allowed) return std::move(allowed).error();
    }
    const std::string& asked = hash;  // clang 14 cannot capture a structured binding
    auto it = std::find_if(version.files.begin(), version.files.end(), [&](const VersionFile& file) {
      auto sha1 = file.hashes.find("sha1");
      return sha1 != file.hashes.end() && same_digest(sha1->second, asked);
    });
    if (it != version.files.end()) found[hash] = it->url;
  }
  return found;
}

Result<std::map<std::string, std::string>> modrinth_lookup(const net::HttpClient& http,
                                                           const std::vector<std::string>& hashes,
                                                           const net::Endpoints& endpoints) {
  const std::string url = modrinth_api_base(endpoints) + "/version_files";
  std::map<std::string, std::string> found;
  std::span<const std::string> rest(hashes);
  while (!rest.empty()) {
    std::size_t n = std::min(rest.size(), kModrinthBatch);
    if (auto r = look_up_batch(http, url, rest.first(n), found); !r) return std::move(r).error();
    rest = rest.subspan(n);
  }
  return found;
}

}  // namespace arvolet
