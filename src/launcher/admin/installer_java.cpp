#include "launcher/admin/installer_java.h"

#include <optional>
#include <system_error>
#include <vector>

#include "common/download/download.h"
#include "common/files.h"
#include "common/formats/version.h"
#include "common/ids.h"
#include "common/java/runtime.h"
#include "common/java/runtime_lock.h"
#include "common/net/fetch.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

Error bad_name(const std::string& name) { return Error::msg("недопустимое имя в сборке: " + name); }

// The version document, downloaded where the installation keeps it.
Result<VersionJson> fetch_version_document(const InstallerJavaRequest& request) {
  const std::string list_url = version_list_url(request.endpoints);
  auto list = net::get_json<VersionManifest>(request.http, list_url);
  if (!list) return std::move(list).error();
  const VersionManifestEntry* entry = nullptr;
  for (const VersionManifestEntry& v : list->versions) {
    if (v.id == request.minecraft) {
      entry = &v;
      break;
    }
  }
  if (!entry) return Error::msg("нет такой версии Minecraft");
  if (auto http_only = net::require_http_url(entry->url); !http_only) return std::move(http_only).error();
  if (!validate_version_id(entry->id)) return bad_name(entry->id);

  const fs::path file = request.ws / "versions" / utf8_path(entry->id) / utf8_path(entry->id + ".json");
  std::optional<std::string> sha1;
  if (!entry->sha1.empty()) sha1 = entry->sha1;
  DownloadItem item{entry->url, file, std::move(sha1), 0};
  if (auto downloaded = download_file(request.http, item); !downloaded) return std::move(downloaded).error();
  auto bytes = read_file(file);
  if (!bytes) return std::move(bytes).error();
  auto doc = parse_version_json(*bytes);
  if (!doc) return std::move(doc).error().wrap("некорректный JSON: " + entry->url);
  return doc;
}

}  // namespace

std::string version_list_url(const net::Endpoints& endpoints) {
  return endpoints.vendor_meta + "/mc/game/version_manifest_v2.json";
}

Result<fs::path> prepare_installer_java(const InstallerJavaRequest& request) {
  auto doc = fetch_version_document(request);
  if (!doc) return std::move(doc).error();
  const std::string component = doc->javaVersion ? doc->javaVersion->component : "jre-legacy";
  if (!validate_id(component)) return bad_name(component);

  const fs::path runtime = request.data_dir / "runtime" / utf8_path(component);
  const fs::path java = platform::java_program(runtime);
  const fs::path marker = runtime / ".installed";
  // The program must be a file to run: a link that leads nowhere is not one.
  auto ready = [&] {
    std::error_code ec;
    auto marked = platform::entry_kind(marker);
    return marked && *marked != platform::EntryKind::Missing && fs::is_regular_file(java, ec);
  };
  if (ready()) return java;
  // Held until the marker is written: a play (or another creation) filling
  // the same folder waits meanwhile, and we wait for it.
  auto lock = lock_runtime_folder(runtime, &request.cancel);
  if (!lock) return std::move(lock).error();
  if (ready()) return java;  // whoever held it before has just filled it

  auto files = resolve_java_runtime(request.http, component, runtime, request.endpoints);
  if (!files) return std::move(files).error();
  std::vector<DownloadItem> items;
  items.reserve(files->files.size());
  for (const JavaRuntimeFile& f : files->files) {
    std::optional<std::string> sha1;
    if (!f.sha1.empty()) sha1 = f.sha1;
    items.push_back(DownloadItem{f.url, f.dest, std::move(sha1), f.size});
  }
  ProgressCounters counters;  // nobody reports a runtime made for an installer
  if (auto batch = download_all(items, request.http, counters, request.cancel); !batch) return std::move(batch).error();
  if (auto finished = finish_java_runtime(*files, runtime); !finished) return std::move(finished).error();
  std::error_code ec;
  fs::create_directories(runtime, ec);
  if (ec) return io_error(ec);
  if (auto marked = write_file_atomic(marker, component); !marked) return std::move(marked).error();
  return java;
}

}  // namespace arvolet
