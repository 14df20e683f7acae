#include "launcher/pack/load_pack.h"

#include <mutex>
#include <system_error>

#include "common/files.h"
#include "common/net/fetch.h"
#include "common/text/white_space.h"

namespace arvolet {

namespace fs = std::filesystem;

PackUrlParts split_pack_url(std::string_view pack_url) {
  std::string copy(pack_url);
  for (char& c : copy)
    if (c == '\\') c = '/';
  if (copy.ends_with(".json")) {
    auto slash = copy.rfind('/');
    return {copy, slash == std::string::npos ? std::string() : copy.substr(0, slash + 1)};
  }
  if (!copy.ends_with('/')) copy += '/';
  return {copy + "index.json", copy};
}

json::Ordered load_pack_result_to_json(const LoadPackResult& r) {
  json::Ordered o = json::Ordered::object();
  o["index"] = r.index ? to_json(*r.index) : json::Ordered(nullptr);
  o["offline"] = r.offline;
  o["error"] = r.error ? json::Ordered(*r.error) : json::Ordered(nullptr);
  return o;
}

namespace {

std::string trimmed_pack_url(const AppState& state) {
  return std::string(trim_white_space(state.settings().packUrl));
}

Result<PackIndex> fetch_index(const AppState& state, const std::string& index_url) {
  auto bytes = net::fetch_bytes(state.http(), index_url);
  if (!bytes) return std::move(bytes).error();
  auto value = json::parse(*bytes);
  if (!value) return std::move(value).error().wrap("некорректный JSON: " + index_url);
  auto index = parse_pack_index(*value);
  if (!index) return std::move(index).error().wrap("некорректный JSON: " + index_url);
  if (index->format >= 2) return Error::msg("сборка сделана для более новой версии лаунчера — обнови лаунчер");
  return index;
}

// Loads end one at a time: the test that the pack URL is still the setting's
// and the cache write and install that follow it must not interleave with
// another load's, or a stale load could land after a newer one.
std::mutex finish_mutex;

std::optional<PackIndex> kept_copy(const fs::path& file, const std::string& pack_url) {
  auto text = read_file(file);
  if (!text) return std::nullopt;
  auto cached = parse_cached_index(*text);
  if (!cached || cached->packUrl != pack_url) return std::nullopt;
  return std::move(cached->index);
}

}  // namespace

LoadPackResult load_pack(AppState& state) {
  const std::string pack_url = trimmed_pack_url(state);
  if (pack_url.empty()) return {std::nullopt, false, "Укажи адрес сборки в настройках"};

  const PackUrlParts parts = split_pack_url(pack_url);
  const fs::path cache_file = state.data_dir() / "cache" / "index.json";
  const bool from_disk = net::classify_source(parts.index_url).kind == net::Source::Kind::Local;
  auto install = [&](PackIndex index) {
    state.set_loaded_pack(LoadedPack{parts.base, std::move(index), pack_url, from_disk});
  };
  // The player may have changed the pack URL while this load waited.
  auto still_current = [&] { return trimmed_pack_url(state) == pack_url; };

  auto fetched = fetch_index(state, parts.index_url);
  std::lock_guard finishing(finish_mutex);
  if (fetched) {
    if (still_current()) {
      std::error_code ignored;
      fs::create_directories(cache_file.parent_path(), ignored);
      (void)write_file_atomic(cache_file, write_cached_index(CachedIndex{pack_url, *fetched}));
      install(*fetched);
    }
    return {std::move(fetched).value(), false, std::nullopt};
  }

  const std::string error = error_text(fetched.error());
  if (auto copy = kept_copy(cache_file, pack_url)) {
    if (still_current()) install(*copy);
    return {std::move(copy), true, error};
  }
  if (still_current()) {
    auto loaded = state.loaded_pack();
    if (loaded && loaded->pack_url != pack_url) state.set_loaded_pack(std::nullopt);
  }
  return {std::nullopt, false, error};
}

}  // namespace arvolet
