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
  if (from_remote) return net::require_http_url(location);
  return ok();
}

Error bad_path(const std::string& path) { return Error::msg("недопустимый путь в манифесте Java: " + path); }

Error bad_link(const std::string& path, const std::string& target) {
  return Error::msg("недопустимая ссылка в манифесте Java: " + path + " -> " + target);
}

// A path by its components: the texts that name one place get one key.
using Key = std::vector<std::string>;

fs::path under(const fs::path& dir, const Key& key) {
  fs::path out = dir;
  for (const std::string& part : key) out /= utf8_path(part);
  return out;
}

bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    if (path.substr(start, i - start) == ".") return true;
    start = i + 1;
  }
  return false;
}

// The key of a manifest path, or none when the path breaks the pack path
// rule or holds a "." (which would let two texts name one place).
std::optional<Key> path_key(std::string_view path) {
  if (!is_plain_relative_path(path) || has_dot_component(path)) return std::nullopt;
  std::vector<std::string_view> parts = path_components(path);
  return Key(parts.begin(), parts.end());
}

bool beneath_a_link(const Key& key, const std::set<Key>& links) {
  Key prefix;
  for (std::size_t n = 0; n + 1 < key.size(); ++n) {
    prefix.push_back(key[n]);
    if (links.count(prefix)) return true;
  }
  return false;
}

// Walks `target` from the folder of the link `at` one component at a time,
// as the system will resolve it. False when the walk leaves the runtime
// folder or goes on from one of `links`: past a link, a ".." counts from
// wherever that link points. Ending on a link is fine, its own target is
// checked in turn. Each place the walk stands on goes into `places`.
bool walk_target(const Key& at, std::string_view target, const std::set<Key>& links, std::set<Key>* places) {
  if (target.empty() || target[0] == '/') return false;
  // NUL would cut the target where the walk did not; ":" names a drive.
  if (has_forbidden_path_char(target)) return false;
  // The system reads "\" in a target as part of a name, the walk would split there.
  if (target.find('\\') != std::string_view::npos) return false;
  if (at.empty()) return false;
  Key here(at.begin(), at.end() - 1);
  for (std::string_view part : path_components(target)) {
    if (links.count(here)) return false;
    if (part != "..") {
      here.emplace_back(part);
    } else if (here.empty()) {
      return false;
    } else {
      here.pop_back();
    }
    if (places && !here.empty()) places->insert(here);
  }
  return true;
}

// What the manifest asks for, by key.
struct Checked {
  std::map<Key, std::pair<std::string, RuntimeFile*>> entries;  // key → (manifest path, entry)
  std::set<Key> places;  // where a symbolic link of an earlier install would be in the way
};

void add_prefixes(const Key& key, bool with_itself, std::set<Key>& places) {
  for (std::size_t n = 1; n < key.size() + (with_itself ? 1 : 0); ++n) places.emplace(key.begin(), key.begin() + n);
}

// Link key → (manifest path, target).
using Links = std::map<Key, std::pair<std::string_view, std::string_view>>;

// Checks the links among themselves and adds the places that making them and
// following their targets pass through.
Result<void> check_links(const Links& by_key, std::set<Key>& places) {
  std::set<Key> links;
  for (const auto& [key, link] : by_key) links.insert(key);
  for (const auto& [key, link] : by_key) {
    const auto& [path, target] = link;
    if (beneath_a_link(key, links) || !walk_target(key, target, links, &places)) {
      return bad_link(std::string(path), std::string(target));
    }
    add_prefixes(key, false, places);
  }
  for (const Key& key : links) places.erase(key);  // made anew afterwards
  return ok();
}

// Checks every manifest path; links are leaves, so no path may run through
// one (a link to "." would otherwise carry a later path's ".." outside).
Result<Checked> check_manifest(RuntimeManifest& manifest) {
  Checked out;
  std::set<Key> links;
  for (auto& [path, entry] : manifest.files) {
    std::optional<Key> key = path_key(path);
    if (!key || !out.entries.try_emplace(*key, path, &entry).second) return bad_path(path);
    if (entry.type == RuntimeFile::Type::Link) links.insert(*key);
  }
  Links by_key;
  for (const auto& [key, named] : out.entries) {
    const auto& [path, entry] = named;
    if (beneath_a_link(key, links)) return bad_path(path);
    if (entry->type == RuntimeFile::Type::Link) {
      by_key.emplace(key, std::pair<std::string_view, std::string_view>(path, entry->target));
    } else if (entry->type == RuntimeFile::Type::File) {
      add_prefixes(key, true, out.places);
      // The download's temporary file next to it is opened for writing too.
      Key part = key;
      part.back() += ".part";
      out.places.insert(std::move(part));
    }
  }
  if (auto r = check_links(by_key, out.places); !r) return std::move(r).error();
  return out;
}

// Removes the symbolic links at `places` below `dir`, shorter paths first so
// that no check looks through a link. They are leftovers of an earlier
// install (this install's links are made afterwards); left in place they
// would carry a download or a link outside the folder, which is ours.
Result<void> clear_stale_links(const fs::path& dir, const std::set<Key>& places) {
  for (const Key& key : places) {
    fs::path at = under(dir, key);
    auto kind = platform::entry_kind(at);
    if (!kind || *kind != platform::EntryKind::Link) continue;  // absent, or not ours to judge
    std::error_code ec;
    fs::remove(at, ec);
    if (ec) return io_error(ec).wrap("не удалось удалить " + path_utf8(at));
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
  std::vector<std::string_view> parts = path_components(path);
  return walk_target(Key(parts.begin(), parts.end()), target, {}, nullptr);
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
  auto checked = check_manifest(*manifest);
  if (!checked) return std::move(checked).error();

  const bool manifest_remote = is_remote(manifest_url);
  JavaRuntimeFiles out;
  for (auto& [key, named] : checked->entries) {
    auto& [path, entry] = named;
    switch (entry->type) {
      case RuntimeFile::Type::File: {
        if (auto r = check_location(entry->raw.url, manifest_remote); !r) return std::move(r).error();
        JavaRuntimeFile file;
        file.dest = under(target_dir, key);
        file.url = std::move(entry->raw.url);
        file.sha1 = entry->raw.sha1.value_or("");
        file.size = entry->raw.size.value_or(0);
        file.executable = entry->executable;
        out.files.push_back(std::move(file));
        break;
      }
      case RuntimeFile::Type::Link:
        out.links.push_back({path, std::move(entry->target)});
        break;
      case RuntimeFile::Type::Directory:
        break;  // folders come with the files they hold
    }
  }
  if (auto r = clear_stale_links(target_dir, checked->places); !r) return std::move(r).error();
  return out;
}

Result<void> finish_java_runtime(const JavaRuntimeFiles& runtime, const fs::path& target_dir) {
  // The links are checked again as a whole: the list may not come from
  // resolve_java_runtime.
  Links by_key;
  for (const JavaRuntimeLink& link : runtime.links) {
    std::optional<Key> key = path_key(link.path);
    if (!key || !by_key.try_emplace(*key, link.path, link.target).second) return bad_link(link.path, link.target);
  }
  std::set<Key> places;
  if (auto r = check_links(by_key, places); !r) return r;

  for (const JavaRuntimeFile& file : runtime.files) {
    if (!file.executable) continue;
    if (auto r = platform::set_runtime_executable(file.dest); !r) {
      return std::move(r).error().wrap("не удалось сделать исполняемым " + path_utf8(file.dest));
    }
  }
  if (auto r = clear_stale_links(target_dir, places); !r) return r;
  for (const auto& [key, link] : by_key) {
    fs::path at = under(target_dir, key);
    if (auto r = platform::create_runtime_link(at, std::string(link.second)); !r) {
      return std::move(r).error().wrap("не удалось создать ссылку " + path_utf8(at));
    }
  }
  return ok();
}

}  // namespace arvolet
