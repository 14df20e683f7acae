#include "lib/updater/updater.h"

#include <cerrno>
#include <cstdio>

#include "common/files.h"
#include "common/net/fetch.h"
#include "lib/updater/minisign.h"
#include "platform/platform.h"

namespace arvolet::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestPath = "/downloads/latest.json";

// The manifest's URL: the endpoint, which may already name the manifest itself.
std::string manifest_url(const std::string& endpoint) {
  std::string url = endpoint;
  if (url.ends_with(kManifestPath)) return url;
  while (url.ends_with('/')) url.pop_back();
  return url + std::string(kManifestPath);
}

json::Ordered page_view(const UpdateOffer& offer, const std::string& current) {
  json::Ordered view;
  view["version"] = offer.version;
  view["currentVersion"] = current;
  view["notes"] = offer.notes ? json::Ordered(*offer.notes) : json::Ordered();
  view["pubDate"] = offer.pub_date ? json::Ordered(*offer.pub_date) : json::Ordered();
  return view;
}

// Clears a flag when it goes out of scope.
struct Lowered {
  std::atomic<bool>& flag;
  ~Lowered() { flag = false; }
};

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Streams `url` into `dest`, reporting progress.
Result<void> fetch_to(const net::HttpClient& http, const std::string& url, const fs::path& dest,
                      const ProgressFn& progress) {
  errno = 0;
  FileHandle out = open_file(dest, OpenFor::Writing);
  if (!out) return errno_error().wrap("не удалось создать " + path_utf8(dest));
  net::GetHooks hooks;
  hooks.on_head = [&](long status) -> Result<void> {
    if (status < 200 || status > 299) return Error::msg(url + ": HTTP " + net::status_text(status));
    return ok();
  };
  hooks.on_length = [&](std::optional<std::uint64_t> length) {
    progress({{"event", "Started"},
              {"data", {{"contentLength", length ? json::Ordered(*length) : json::Ordered()}}}});
  };
  hooks.on_body = [&](std::string_view piece) -> Result<void> {
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), out.get()) != piece.size())
      return errno_error().wrap("не удалось записать " + path_utf8(dest));
    progress({{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
    return ok();
  };
  if (auto got = http.get(url, hooks); !got) return got;
  errno = 0;
  if (std::fclose(out.release()) != 0) return errno_error().wrap("не удалось записать " + path_utf8(dest));
  progress({{"event", "Finished"}});
  return ok();
}

}  // namespace

SelfUpdater::SelfUpdater(UpdaterSettings settings, net::HttpClient http)
    : settings_(std::move(settings)), http_(std::move(http)) {}

fs::path SelfUpdater::staging_path() const {
  // Appended piece by piece: GCC 12 at -O2 takes `"." + name` for an
  // overlapping copy (a false -Wrestrict).
  std::string name = ".";
  name += path_utf8(settings_.target.filename());
  name += ".update";
  fs::path staged = settings_.target;
  staged.replace_filename(utf8_path(name));
  return staged;
}

Result<std::optional<json::Ordered>> SelfUpdater::check() {
  const std::string context = "не удалось проверить обновление";
  if (settings_.endpoint.empty()) return std::optional<json::Ordered>();
  std::string url = manifest_url(settings_.endpoint);
  if (!url.starts_with("https://"))
    return Error::msg("адрес сервера обновлений должен начинаться с https://: " + url).wrap(context);
  auto text = net::fetch_bytes(http_, url);
  if (!text) return std::move(text).error().wrap(context);
  auto offer = read_update_manifest(*text, url, settings_.current_version, kPlatformKey);
  if (!offer) return std::move(offer).error().wrap(context);
  std::lock_guard lock(mu_);
  found_ = *offer;
  if (!*offer) return std::optional<json::Ordered>();
  return std::optional<json::Ordered>(page_view(**offer, settings_.current_version));
}

Result<void> SelfUpdater::download(const ProgressFn& progress) {
  if (downloading_.exchange(true)) return Error::msg("обновление уже скачивается");
  Lowered lower{downloading_};
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(mu_);
    offer = found_;
    ready_ = false;
  }
  if (!offer) return Error::msg("нечего скачивать: новая версия лаунчера не найдена");

  const std::string bad_signature = "подпись обновления не прошла проверку";
  // The key and the signature are read first: a download that could never be
  // accepted is not made.
  auto key = parse_public_key(settings_.pubkey);
  if (!key) return std::move(key).error().wrap(bad_signature);
  auto sig = parse_signature(offer->signature);
  if (!sig) return std::move(sig).error().wrap(bad_signature);
  if (sig->key_id != key->id)
    return Error::msg("подпись сделана другим ключом (" + key_id_hex(sig->key_id) + ", ожидался " +
                      key_id_hex(key->id) + ")")
        .wrap(bad_signature);

  fs::path staged = staging_path();
  remove_quietly(staged);  // a leftover of an earlier, broken run
  if (auto got = fetch_to(http_, offer->url, staged, progress); !got) {
    remove_quietly(staged);
    return std::move(got).error().wrap("не удалось скачать обновление " + offer->url);
  }
  if (auto verified = verify_file(*key, *sig, staged); !verified) {
    remove_quietly(staged);
    return std::move(verified).error().wrap(bad_signature);
  }
  std::lock_guard lock(mu_);
  ready_ = true;
  return ok();
}

Result<void> SelfUpdater::install() {
  {
    std::lock_guard lock(mu_);
    if (!ready_) return Error::msg("нечего устанавливать: обновление не скачано");
    ready_ = false;
  }
  fs::path staged = staging_path();
  if (auto done = platform::install_executable(staged, settings_.target); !done) {
    remove_quietly(staged);
    return std::move(done).error().wrap("не удалось установить обновление");
  }
  return ok();
}

Result<void> SelfUpdater::download_and_install(const ProgressFn& progress) {
  if (auto got = download(progress); !got) return got;
  return install();
}

}  // namespace arvolet::updater
