#include "launcher/admin/create.h"

#include "common/formats/version.h"
#include "common/net/fetch.h"
#include "launcher/admin/installer_java.h"

namespace arvolet {

namespace {

constexpr std::size_t kMaxVersions = 80;

}  // namespace

Result<std::vector<std::string>> admin_versions(const net::HttpClient& http, const net::Endpoints& endpoints) {
  auto list = net::get_json<VersionManifest>(http, version_list_url(endpoints));
  if (!list) return std::move(list).error();
  std::vector<std::string> ids;
  for (VersionManifestEntry& entry : list->versions) {
    if (entry.type != "release") continue;
    ids.push_back(std::move(entry.id));
    if (ids.size() == kMaxVersions) break;
  }
  return ids;
}

}  // namespace arvolet
