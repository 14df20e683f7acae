#include "common/java/runtime.h"

#include <set>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/net/fetch.h"
#include "common/pack_path.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexPath = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

bool is_remote(const std::string& location) {
  return net::classify_source(location).kind == net::Source::Kind::Remote;
}

// What a server answers may only send us on to other servers: a manifest
// fetched over http(s) must not make us read local files.
Result<void> check_location(const std::string& location, bool from_remote) {
  if (from_remote && !is_remote(location)) return Error::msg("недопустимый адрес в ответе сервера: " + location);
  return ok();
}

Error bad_path(const std::string& path) { return Error::msg("недопустимый путь в манифесте Java: " + path); }

Error bad_link(const std::string& path, const std::string& target) {
  return Error::msg("недопустимая ссылка в манифесте Java: " + path + " -> " + target);
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Checks every manifest path; links are leaves, so no path may run through
// one (a link to "." would otherwise carry a later path's ".." outside).
Result<void> check_paths(const RuntimeManifest& manifest) {
  std::set<std::string> links;
  for (const auto& [path, entry] : manifest.files) {
    if (!is_plain_relative_path(path)) return bad_path(path);
    if (entry.type == RuntimeFile::Type::Link) {
      if (!runtime_link_stays_inside(path, entry.target)) return bad_link(path, entry.target);
      links.insert(joined(path_components(path), path_components(path).size()));
    }
  }
  for (const auto& [path, entry] : manifest.files) {
    std::vector<std::string_view> parts = path_components(path);
    for (std::size_t n = 1; n < parts.size(); ++n) {
      if (links.count(joined(parts, n))) return bad_path(path);
    }
  }
  return ok();
}

Result<RuntimeDownload> pick_manifest(const RuntimeIndex& index, std::string_view component) {
  const char* platform = platform::runtime_platform_key();
  auto by_platform = index.find(platform);
  if (by_platform != index.end()) {
    auto entries = by_platform->second.find(std::string(component));
    if (entries != by_platform->second.end() && !entries->second.empty()) return entries->second.front().manifest;
  }
  return Error::msg("Mojang не раздаёт Java «" + std::string(component) + "» для " + platform +
                    "; укажи свою Java в настройках");
}

}  // namespace

Result<void> from_json(const json::Value& v, RuntimeEntry& out) {
  json::Record r(v, "struct RuntimeEntry");
  r.required("manifest", out.manifest);
  return r.finish();
}

namespace {
struct RawDownloads {
  RuntimeDownload raw;
};
Result<void> from_json(const json::Value& v, RawDownloads& out) {
  json::Record r(v, "struct RuntimeDownloads");
  r.required("raw", out.raw);
  return r.finish();
}
}  // namespace

Result<void> from_json(const json::Value& v, RuntimeFile& out) {
  // The tag first; it picks the keys the rest of the entry must have.
  std::string type;
  {
    json::Record tag(v, "internally tagged enum RuntimeFile");
    tag.required("type", type);
    if (auto r = tag.finish(); !r) return r;
  }
  std::string again;
  if (type == "file") {
    out.type = RuntimeFile::Type::File;
    RawDownloads downloads;
    json::Record r(v, "struct variant RuntimeFile::File");
    r.required("type", again).optional("executable", out.executable).required("downloads", downloads);
    if (auto done = r.finish(); !done) return done;
    out.raw = std::move(downloads.raw);
    return ok();
  }
  if (type == "directory") {
    out.type = RuntimeFile::Type::Directory;
    return ok();
  }
  if (type == "link") {
    out.type = RuntimeFile::Type::Link;
    json::Record r(v, "struct variant RuntimeFile::Link");
    r.required("type", again).required("target", out.target);
    return r.finish();
  }
  return json::invalid_value(*v.find("type"), "unknown variant `" + type + "`",
                             "one of `file`, `directory`, `link`");
}

Result<void> from_json(const json::Value& v, RuntimeManifest& out) {
  json::Record r(v, "struct RuntimeManifest");
  r.required("files", out.files);
  return r.finish();
}

std::string java_runtime_index_url(const net::Endpoints& endpoints) {
  return endpoints.vendor_meta + std::string(kIndexPath);
}

bool runtime_link_stays_inside(std::string_view path, std::string_view target) {
  if (target.empty() || target[0] == '/' || target[0] == '\\') return false;
  if (target.size() >= 2 && target[1] == ':') return false;
  std::size_t depth = path_components(path).size();
  if (depth == 0) return false;
  --depth;  // the link's own folder
  for (std::string_view part : path_components(target)) {
    if (part != "..") {
      ++depth;
    } else if (depth-- == 0) {
      return false;
    }
  }
  return true;
}

Result<JavaRuntimeFiles> resolve_java_runtime(const net::HttpClient& client, std::string_view component,
                                              const fs::path& target_dir, const net::Endpoints& endpoints) {
  const std::string index_url = java_runtime_index_url(endpoints);
  auto index = net::get_json<RuntimeIndex>(client, index_url);
  if (!index) return std::move(index).error();
  auto manifest_ref = pick_manifest(*index, component);
  if (!manifest_ref) return std::move(manifest_ref).error();

  const std::string& manifest_url = manifest_ref->url;
  if (auto r = check_location(manifest_url, is_remote(index_url)); !r) return std::move(r).error();
  auto bytes = net::fetch_bytes(client, manifest_url);
  if (!bytes) return std::move(bytes).error();
  // The manifest decides every program of the runtime: it must be the one
  // the index vouches for.
  if (manifest_ref->sha1 && !manifest_ref->sha1->empty()) {
    std::string actual = sha1_hex(*bytes);
    if (!same_digest(*manifest_ref->sha1, actual)) {
      return Error::msg("контрольная сумма не совпала (ожидалась " + *manifest_ref->sha1 + ", получена " + actual + ")")
          .wrap("битый манифест Java " + manifest_url);
    }
  }
  auto manifest = json::parse_as<RuntimeManifest>(*bytes);
  if (!manifest) return std::move(manifest).error().wrap("некорректный JSON: " + manifest_url);
  if (auto r = check_paths(*manifest); !r) return std::move(r).error();

  const bool manifest_remote = is_remote(manifest_url);
  JavaRuntimeFiles out;
  for (auto& [path, entry] : manifest->files) {
    switch (entry.type) {
      case RuntimeFile::Type::File: {
        if (auto r = check_location(entry.raw.url, manifest_remote); !r) return std::move(r).error();
        JavaRuntimeFile file;
        file.dest = target_dir / utf8_path(path);
        file.url = std::move(entry.raw.url);
        file.sha1 = entry.raw.sha1.value_or("");
        file.size = entry.raw.size.value_or(0);
        file.executable = entry.executable;
        out.files.push_back(std::move(file));
        break;
      }
      case RuntimeFile::Type::Link:
        out.links.push_back({path, std::move(entry.target)});
        break;
      case RuntimeFile::Type::Directory:
        break;  // folders come with the files they hold
    }
  }
  return out;
}

Result<void> finish_java_runtime(const JavaRuntimeFiles& runtime, const fs::path& target_dir) {
  for (const JavaRuntimeFile& file : runtime.files) {
    if (!file.executable) continue;
    if (auto r = platform::set_runtime_executable(file.dest); !r) {
      return std::move(r).error().wrap("не удалось сделать исполняемым " + path_utf8(file.dest));
    }
  }
  for (const JavaRuntimeLink& link : runtime.links) {
    if (!is_plain_relative_path(link.path) || !runtime_link_stays_inside(link.path, link.target)) {
      return bad_link(link.path, link.target);
    }
    fs::path at = target_dir / utf8_path(link.path);
    if (auto r = platform::create_runtime_link(at, link.target); !r) {
      return std::move(r).error().wrap("не удалось создать ссылку " + path_utf8(at));
    }
  }
  return ok();
}

}  // namespace arvolet
