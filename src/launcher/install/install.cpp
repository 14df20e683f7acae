#include "launcher/install/install.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include <boost/asio/post.hpp>

#include "common/download/download.h"
#include "common/files.h"
#include "common/formats/asset_index.h"
#include "common/formats/rules.h"
#include "common/hash/sha1.h"
#include "common/ids.h"
#include "common/java/runtime.h"
#include "common/java/runtime_lock.h"
#include "common/net/fetch.h"
#include "common/pack_path.h"
#include "common/runtime/pools.h"
#include "launcher/install/file_check.h"
#include "launcher/install/ticker.h"
#include "launcher/pack/locations.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxChecks = 32;

// The check's shared state: the list, the next entry to start and the results
// not yet taken. Shared, so that checks abandoned by a cancel finish into it
// after the install has gone.
struct CheckBoard {
  std::vector<InstallFile> list;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Result<CheckedFile>> results;
};

// One of at most kMaxChecks runners on the blocking pool: each takes the next
// entry in list order until none is left, so checks start in list order and
// no more than kMaxChecks run at once, without one pool task per file.
void check_runner(const std::shared_ptr<CheckBoard>& board) {
  rt::mark_blocking_thread();
  while (!board->abandoned.load()) {
    const std::size_t i = board->next.fetch_add(1);
    if (i >= board->list.size()) return;
    Result<CheckedFile> result = Error::msg("проверка файла не выполнена");
    try {
      result = check_install_file(std::move(board->list[i]));
    } catch (const std::exception& e) {
      result = Error::msg(e.what());
    }
    {
      std::lock_guard<std::mutex> lock(board->mutex);
      board->results.push_back(std::move(result));
    }
    board->ready.notify_one();
  }
}

// Checks every entry; answers the missing ones in the order their checks
// completed.
Result<std::vector<DownloadItem>> check_all(std::vector<InstallFile> list, const std::atomic<bool>& cancel,
                                            const ProgressSink& sink) {
  auto board = std::make_shared<CheckBoard>();
  board->list = std::move(list);
  const std::size_t total = board->list.size();
  CheckReporter reporter(sink, total);
  for (std::size_t r = 0; r < std::min(total, kMaxChecks); ++r) {
    boost::asio::post(rt::blocking(), [board] { check_runner(board); });
  }

  std::vector<DownloadItem> missing;
  std::deque<Result<CheckedFile>> taken;
  for (std::size_t done = 0; done < total;) {
    {
      std::unique_lock<std::mutex> lock(board->mutex);
      board->ready.wait(lock, [&] { return !board->results.empty(); });
      taken.swap(board->results);
    }
    for (; !taken.empty(); taken.pop_front()) {
      Result<CheckedFile>& result = taken.front();
      if (!result) {
        board->abandoned = true;
        return std::move(result).error();
      }
      if (!result->present) missing.push_back(std::move(result->file.item));
      ++done;
      if (cancel.load()) {
        board->abandoned = true;
        return Error::cancelled();
      }
      reporter.completed(done);
    }
  }
  return missing;
}

// Components joined by "/", as the system compares names: two spellings of
// one destination get one key.
std::string destination_key(const fs::path& dest) { return platform::name_key(joined_components(path_utf8(dest))); }

bool entry_exists(const fs::path& path) {
  auto kind = platform::entry_kind(path);
  return kind && *kind != platform::EntryKind::Missing;
}

// The asset index file on disk, fetched again unless its SHA-1 matches.
Result<AssetIndex> load_asset_index(const InstallRequest& request) {
  const AssetIndexRef& ref = request.profile_manifest.assetIndex;
  const fs::path path = request.app_state.data_dir() / "assets" / "indexes" / utf8_path(ref.id + ".json");
  auto digest = sha1_file(path);
  if (!digest || !same_digest(*digest, ref.sha1)) {
    // Used as written, not against the pack base; still never a local file
    // for a pack that came over the network.
    if (!request.pack.from_disk && net::classify_source(ref.url).kind == net::Source::Kind::Local) {
      return Error::msg("сборка с сервера ссылается на локальный файл: " + ref.url);
    }
    auto fetched = download_file(request.app_state.http(), DownloadItem{ref.url, path, ref.sha1, ref.size});
    if (!fetched) return std::move(fetched).error();
  }
  auto bytes = rt::run_blocking([&] { return read_file(path); });
  if (!bytes) return std::move(bytes).error();
  auto index = parse_asset_index(*bytes);
  if (!index) return std::move(index).error().wrap("битый индекс ресурсов игры");
  return index;
}

// Lists everything but the runtime, in the order the install checks it.
Result<void> list_profile_files(const InstallRequest& request, const net::Endpoints& endpoints,
                                const AssetIndex& assets, std::vector<InstallFile>& list) {
  const ProfileManifest& m = request.profile_manifest;
  const fs::path& data = request.app_state.data_dir();
  const CheckMode vendor = request.full_check ? CheckMode::Hash : CheckMode::Size;

  std::unordered_set<std::string> hashes;
  for (const auto& [name, object] : assets.objects) {
    const std::string& hash = object.hash;
    if (hash.size() < 2 || !hashes.insert(hash).second) continue;
    // The hash becomes a file name: only a real digest may.
    if (!is_sha1_hex(hash)) return Error::msg("недопустимое имя в сборке: " + hash);
    const std::string h2 = hash.substr(0, 2);
    list.push_back({DownloadItem{endpoints.vendor_resources + "/" + h2 + "/" + hash,
                                 data / "assets" / "objects" / h2 / hash, hash, object.size},
                    vendor});
  }

  auto client_url = resolve_pack_location(request.pack, m.client.url);
  if (!client_url) return std::move(client_url).error();
  list.push_back({DownloadItem{std::move(*client_url), version_file_path(data, m.versionId), m.client.sha1,
                               m.client.size},
                  vendor});

  auto add_library = [&](const PathedFile& file) -> Result<void> {
    auto entry = library_install_file(request.pack, data, vendor, file);
    if (!entry) return std::move(entry).error();
    list.push_back(std::move(*entry));
    return ok();
  };
  for (const Library& library : m.libraries) {
    if (!rules_allow(library.rules, Features{})) continue;
    if (library.artifact) {
      if (auto r = add_library(*library.artifact); !r) return r;
    }
    if (auto natives = library.natives.find(platform::natives_key()); natives != library.natives.end()) {
      if (auto r = add_library(natives->second); !r) return r;
    }
  }
  for (const PathedFile& extra : m.extraLibraries) {
    if (auto r = add_library(extra); !r) return r;
  }

  const fs::path game_dir = data / "instances" / utf8_path(m.id);
  for (const GameFile& file : m.files) {
    if (!optional_wanted(file, request.selected_groups)) continue;
    auto url = resolve_pack_location(request.pack, file.url);
    if (!url) return std::move(url).error();
    if (!pack_path_allowed(file.path)) return Error::msg("недопустимый путь в сборке: " + file.path);
    list.push_back({DownloadItem{std::move(*url), join_pack_path(game_dir, file.path), file.sha1, file.size},
                    file.once ? CheckMode::Exists : CheckMode::Hash});
  }
  return ok();
}

}  // namespace

std::filesystem::path version_file_path(const std::filesystem::path& data_dir, std::string_view version_id) {
  const std::string v(version_id);
  return data_dir / "versions" / utf8_path(v) / utf8_path(v + ".jar");
}

Result<std::filesystem::path> install_profile(const InstallRequest& request) {
  return install_profile(request, net::endpoints());
}

Result<std::filesystem::path> install_profile(const InstallRequest& request, const net::Endpoints& endpoints) {
  const ProfileManifest& m = request.profile_manifest;
  const fs::path& data = request.app_state.data_dir();
  const net::HttpClient& http = request.app_state.http();
  const CheckMode vendor = request.full_check ? CheckMode::Hash : CheckMode::Size;
  std::vector<InstallFile> list;

  // Two spellings of one file on Windows would be fetched over each other
  // and found wrong in turn at every start.
  std::vector<std::string_view> paths;
  for (const GameFile& file : m.files) paths.push_back(file.path);
  if (auto distinct = refuse_name_clashes(paths); !distinct) return distinct.error();

  request.sink(stage::kJava);
  fs::path java;
  fs::path runtime_dir;
  std::optional<JavaRuntimeFiles> runtime;
  // Held from the runtime's check to its marker: another task filling the
  // same folder (a loader's pack creation) waits meanwhile.
  std::optional<RuntimeFolderLock> runtime_lock;
  if (request.java_override) {
    java = *request.java_override;
  } else {
    runtime_dir = data / "runtime" / utf8_path(m.java.component);
    java = platform::java_program(runtime_dir);
    auto trusted = [&] {
      std::error_code ec;
      return !request.full_check && entry_exists(runtime_dir / ".installed") && fs::exists(java, ec);
    };
    bool ready = trusted();
    if (!ready) {
      auto locked = lock_runtime_folder(runtime_dir, &request.app_state.cancel());
      if (!locked) return std::move(locked).error();
      runtime_lock.emplace(std::move(*locked));
      // Whoever held it before may have just filled it.
      ready = trusted();
      if (ready) runtime_lock.reset();
    }
    if (!ready) {
      auto resolved = resolve_java_runtime(http, m.java.component, runtime_dir, endpoints);
      if (!resolved) return std::move(resolved).error();
      for (const JavaRuntimeFile& f : resolved->files) {
        std::optional<std::string> sha1;
        if (!f.sha1.empty()) sha1 = f.sha1;
        list.push_back({DownloadItem{f.url, f.dest, sha1, f.size}, vendor});
      }
      runtime = std::move(*resolved);
    }
  }

  request.sink(stage::kAssets);
  auto assets = load_asset_index(request);
  if (!assets) return std::move(assets).error();
  if (auto listed = list_profile_files(request, endpoints, *assets, list); !listed) return listed.error();

  std::unordered_set<std::string> destinations;
  std::vector<InstallFile> unique;
  unique.reserve(list.size());
  for (InstallFile& file : list) {
    if (destinations.insert(destination_key(file.item.dest)).second) unique.push_back(std::move(file));
  }
  list.clear();

  // The pack owns its strict folders: one that is a link becomes a real
  // folder before the check, so that nothing in the link's target is
  // checked, kept or deleted as the pack's.
  const fs::path game_dir = data / "instances" / utf8_path(m.id);
  if (auto replaced = replace_strict_links(game_dir, m); !replaced) return replaced.error();

  auto missing = check_all(std::move(unique), request.app_state.cancel(), request.sink);
  if (!missing) return std::move(missing).error();

  if (auto removed = remove_stale_files(game_dir, m, request.selected_groups); !removed) return removed.error();

  if (!missing->empty()) {
    ProgressCounters counters;
    Result<void> batch;
    {
      DownloadTicker ticker(request.sink, counters);
      batch = download_all(*missing, http, counters, request.app_state.cancel());
      ticker.stop();
    }
    if (!batch) return std::move(batch).error();
  }

  if (runtime) {
    if (auto finished = finish_java_runtime(*runtime, runtime_dir); !finished) return finished.error();
    auto marked = rt::run_blocking([&]() -> Result<void> {
      std::error_code ec;
      fs::create_directories(runtime_dir, ec);
      if (ec) return io_error(ec);
      return write_file_atomic(runtime_dir / ".installed", m.java.component);
    });
    if (!marked) return marked.error();
  }

  if (!entry_exists(java)) return Error::msg("не найдена Java: " + path_utf8(java));
  return java;
}

}  // namespace arvolet
