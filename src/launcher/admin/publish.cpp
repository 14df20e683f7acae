#include "launcher/admin/publish.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "authoring/build.h"
#include "authoring/globs.h"
#include "authoring/store.h"
#include "common/download/download.h"
#include "common/files.h"
#include "common/formats/publish_json.h"
#include "common/hash/sha1.h"
#include "common/json/dom.h"
#include "common/json/record.h"
#include "common/text/unicode.h"
#include "launcher/admin/admin_client.h"
#include "launcher/admin/pack_store.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

std::string group_name(const std::string& entry) {
  if (entry == "resourcepacks") return "Текстуры";
  if (entry == "shaderpacks") return "Шейдеры";
  return entry;
}

Error changed_after_build(const fs::path& path) { return Error::msg("файл " + path_utf8(path) + " изменился после сборки"); }

// Feeds the object's bytes to the connection, hashing them on the way. The
// last piece is held back unless the whole file still has the built SHA-1,
// so a file edited since the build never lands on the server under its old
// name.
class ObjectReader {
 public:
  ObjectReader(std::FILE* file, const fs::path& path, std::string sha1, std::uint64_t length,
               ProgressCounters& counters)
      : file_(file), path_(path), sha1_(std::move(sha1)), left_(length), counters_(counters) {}

  Result<std::size_t> read(char* buffer, std::size_t max) {
    if (left_ == 0) return std::size_t{0};
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(max, left_));
    std::size_t got = std::fread(buffer, 1, want, file_);
    if (got == 0) {
      if (std::ferror(file_)) return errno_error();
      return changed_after_build(path_);  // shorter than when it was opened
    }
    hash_.update(std::string_view(buffer, got));
    left_ -= got;
    counters_.doneBytes.fetch_add(got);
    if (left_ == 0 && !same_digest(hash_.finish_hex(), sha1_)) return changed_after_build(path_);
    return got;
  }

 private:
  std::FILE* file_;
  const fs::path& path_;
  std::string sha1_;
  std::uint64_t left_;
  ProgressCounters& counters_;
  Sha1 hash_;
};

Result<void> upload_object(const AdminAuth& auth, const std::string& sha1, const StoredObject& object,
                           ProgressCounters& counters, std::chrono::milliseconds limit) {
  errno = 0;
  FileHandle file = open_file(object.source, OpenFor::Reading);
  if (!file) return errno_error().wrap("нет файла " + path_utf8(object.source));
  // The size from the path (ftell's long is 32 bits on Windows); a file
  // swapped after the open still fails the hash while it streams.
  std::error_code ec;
  std::uint64_t length = fs::file_size(object.source, ec);
  if (ec) return io_error(ec).wrap("нет файла " + path_utf8(object.source));
  if (length != object.size) return changed_after_build(object.source);
  if (length == 0 && !same_digest(sha1_hex(""), sha1)) return changed_after_build(object.source);

  ObjectReader reader(file.get(), object.source, sha1, length, counters);
  net::StreamedBody body;
  body.length = length;
  body.read = [&reader](char* buffer, std::size_t max) { return reader.read(buffer, max); };
  net::HttpRequest request;
  request.method = "PUT";
  request.url = auth.server + "api/admin/objects/" + sha1;
  request.headers.push_back("Authorization: Bearer " + auth.token);
  request.stream = &body;
  request.time_limit = limit;
  auto reply = auth.http->send(request);
  if (!reply) return std::move(reply).error();
  if (auto checked = check_admin_response(std::move(reply).value()); !checked) return std::move(checked).error();
  return ok();
}

// The server's answer to objects/missing: a JSON array of strings.
Result<std::vector<std::string>> missing_list(const AdminAuth& auth, const BuildOutput& output) {
  json::Sorted hashes = json::Sorted::array();
  for (const auto& [sha1, object] : output.objects) hashes.push_back(sha1);
  auto reply = admin_request(auth, "POST", "api/admin/objects/missing", hashes);
  if (!reply) return std::move(reply).error();
  auto checked = check_admin_response(std::move(reply).value());
  if (!checked) return std::move(checked).error();
  if (!checked->body) return std::move(checked->body).error();
  auto list = json::parse_as<std::vector<std::string>>(*checked->body);
  if (!list) return std::move(list).error().wrap("некорректный JSON: " + auth.server + "api/admin/objects/missing");
  return list;
}

// Uploads the listed objects in order, with the ticker running meanwhile;
// the ticker has stopped when this returns.
using ObjectEntry = std::pair<const std::string, StoredObject>;

Result<void> upload_missing(const AdminAuth& auth, const std::vector<const ObjectEntry*>& objects, std::uint64_t total,
                            const AdminProgress& progress, std::chrono::milliseconds limit) {
  auto counters = std::make_shared<ProgressCounters>();
  auto ticker = progress_ticker(progress, "Загружаю на сервер " + std::to_string(objects.size()) + " файлов", counters,
                                total);
  for (const auto* entry : objects) {
    if (auto r = upload_object(auth, entry->first, entry->second, *counters, limit); !r) {
      ticker->stop();
      return std::move(r).error();
    }
  }
  ticker->stop();
  return ok();
}

}  // namespace

std::vector<std::string> names_with_rule(const std::vector<ScanEntry>& entries, PackRule rule) {
  std::vector<std::string> out;
  for (const ScanEntry& e : entries)
    if (e.rule == rule) out.push_back(e.name);
  return out;
}

Result<std::vector<OptionalConfig>> optional_groups_from_scan(const std::vector<ScanEntry>& entries) {
  std::vector<OptionalConfig> groups;
  std::map<std::string, std::string> owner;  // group id → entry name
  for (const ScanEntry& e : entries) {
    if (e.rule != PackRule::Optional || e.files == 0) continue;
    OptionalConfig group;
    group.id = e.name;
    for (char& c : group.id)
      if (c == '.') c = '-';
    if (auto [it, fresh] = owner.emplace(group.id, e.name); !fresh)
      return Error::msg("папки «" + it->second + "» и «" + e.name + "» дают одну группу «" + group.id + "»");
    group.name = group_name(e.name);
    group.files = {escape_glob(e.name)};
    groups.push_back(std::move(group));
  }
  return groups;
}

Result<ProfileConfig> publish_profile_config(const AdminPack& pack, const std::vector<ScanEntry>& entries) {
  auto groups = optional_groups_from_scan(entries);
  if (!groups) return std::move(groups).error();
  ProfileConfig config;
  config.optionals = std::move(groups).value();
  config.id = pack.id;
  config.title = pack.title;
  config.description = pack.description;
  config.workspace = "ws";
  if (!pack.versionId) return Error::msg("загрузчик для сборки не установлен");
  config.version = *pack.versionId;
  for (const ScanEntry& e : entries)
    if (e.rule != PackRule::Skip) config.include.push_back(escape_glob(e.name));
  // strict names folders the player's launcher joins to the game folder as
  // they are; once is a glob list.
  config.strict = names_with_rule(entries, PackRule::Strict);
  for (const std::string& name : names_with_rule(entries, PackRule::Once)) config.once.push_back(escape_glob(name));
  config.server = pack.server;
  config.recommendedRamMb = pack.recommendedRamMb;
  config.libraryExclude = default_library_exclude();
  return config;
}

Result<void> publish_pack(AppState& state, std::string_view id, const AdminProgress& progress,
                          const PublishOptions& options) {
  auto auth = admin_auth(state);
  if (!auth) return std::move(auth).error();

  auto pack = read_pack_meta(state.data_dir(), id);
  if (!pack) return std::move(pack).error();
  auto dir = admin_pack_dir(state.data_dir(), id);
  if (!dir) return std::move(dir).error();
  auto entries = scan_pack_folder(*dir / "ws", &pack->rules);
  if (!entries) return std::move(entries).error();
  auto config = publish_profile_config(*pack, *entries);
  if (!config) return std::move(config).error();

  (*progress)("Собираю сборку: хеши, библиотеки, поиск модов на Modrinth", 0, 0);
  BuildOutput output;
  Console console{options.out ? *options.out : std::cout, options.err ? *options.err : std::cerr};
  auto built = build_profile(*dir, state.http(), *config, output, /*use_modrinth=*/true, console, options.endpoints);
  if (!built) return std::move(built).error();

  (*progress)("Сверяю с сервером", 0, 0);
  auto missing = missing_list(*auth, output);
  if (!missing) return std::move(missing).error();
  // Checked whole before the first upload: a hash the build does not hold
  // has no file to send.
  std::vector<const ObjectEntry*> uploads;
  std::set<std::string_view> asked;
  std::uint64_t total = 0;
  for (const std::string& sha1 : *missing) {
    auto it = output.objects.find(unicode_lower(sha1));
    if (it == output.objects.end()) return Error::msg("сервер просит файл " + sha1 + ", которого нет в сборке");
    // A hash named twice is sent once.
    if (!asked.insert(it->first).second) continue;
    uploads.push_back(&*it);
    total += it->second.size;
  }

  if (auto r = upload_missing(*auth, uploads, total, progress, options.upload_limit); !r) return std::move(r).error();

  (*progress)("Публикую", total, total);
  json::Sorted body = json::Sorted::object();
  body["manifest"] = manifest_to_json(built->manifest);
  body["summary"] = summary_to_json(built->summary);
  auto reply = admin_request(*auth, "PUT", "api/admin/packs/" + std::string(id), body);
  if (!reply) return std::move(reply).error();
  if (auto checked = check_admin_response(std::move(reply).value()); !checked) return std::move(checked).error();
  return ok();
}

Result<json::Ordered> admin_publish(AppState& state, const std::shared_ptr<AppHandle>& app, const std::string& id,
                                    const PublishOptions& options) {
  // The flag belongs to whoever set it: a refused call leaves it alone.
  if (state.busy().exchange(true)) return Error::msg("Сейчас идёт другая задача");
  struct Release {
    std::atomic<bool>& busy;
    ~Release() { busy.store(false); }
  } release{state.busy()};
  AdminProgress progress = emit_admin_progress(app);
  if (auto r = publish_pack(state, id, progress, options); !r) return std::move(r).error();
  return json::Ordered(nullptr);
}

}  // namespace arvolet
