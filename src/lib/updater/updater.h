// Self-update: asks the update server for a newer launcher, downloads its
// executable next to the running one, checks the minisign signature and puts
// it in place by rename. The page decides when; the shell's updater service
// calls this from a worker thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/json/write.h"
#include "common/net/http_client.h"
#include "lib/updater/update_manifest.h"

namespace arvolet::updater {

// The manifest's entry that fits this build.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct UpdaterSettings {
  std::string endpoint;  // https URL of the manifest; empty: no update is ever offered
  std::string pubkey;    // minisign public key (see parse_public_key)
  std::string current_version;
  std::filesystem::path target;  // the executable that an update replaces
};

// One progress message for the page: {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}.
using ProgressFn = std::function<void(json::Ordered message)>;

class SelfUpdater {
 public:
  SelfUpdater(UpdaterSettings settings, net::HttpClient http);

  // Fetches the manifest and answers the newer release for the page
  // ({"version", "currentVersion", "notes", "pubDate"}), or none; remembers it
  // for download. Fails with "не удалось проверить обновление" over the
  // reason: an endpoint that is not https, no connection, a status other than
  // 2xx, a bad manifest or no entry for this system. Blocks; any thread.
  Result<std::optional<json::Ordered>> check();

  // Downloads the release that the last check found into a file beside the
  // target and verifies its signature; the file stays there for install.
  // Reports progress through `progress` (on the calling thread). Fails with
  // "не удалось скачать обновление {url}" over the transfer's error, or "подпись
  // обновления не прошла проверку" over the reason; the file is removed then
  // and the target is never touched. Blocks; any thread.
  Result<void> download(const ProgressFn& progress);

  // Puts the verified download in place of the target (mode 0755, flushed,
  // renamed over it). Fails with "не удалось установить обновление" over the
  // system's message, leaving the target as it was. Blocks; any thread.
  Result<void> install();

  // download, then install.
  Result<void> download_and_install(const ProgressFn& progress);

  // Where a download is kept until it is installed.
  std::filesystem::path staging_path() const;

 private:
  UpdaterSettings settings_;
  net::HttpClient http_;
  std::mutex mu_;  // guards found_ and ready_; never held across I/O
  std::optional<UpdateOffer> found_;
  bool ready_ = false;  // staging_path() holds a verified artifact
  std::atomic<bool> downloading_{false};
};

}  // namespace arvolet::updater
