#include "launcher/account/online_launch.h"

#include <optional>
#include <string>
#include <system_error>

#include "common/download/download.h"
#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/ids.h"
#include "common/text/base64.h"
#include "launcher/account/auth_client.h"
#include "launcher/pack/locations.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

// The account after the session check, or why the play cannot go on. The
// player may sign out or in while the server answers: the slot is changed
// only while it still holds the account the check started from, and the
// play goes on with the renewed copy either way.
Result<Account> checked_session(AppState& state, const AuthServer& server, Account account) {
  if (validate_session(server, account.accessToken, account.clientToken) != SessionCheck::Invalid) return account;
  const SessionRefresh renewed = refresh_session(server, account.accessToken, account.clientToken);
  switch (renewed.kind) {
    case SessionRefresh::Kind::Unreachable:
      return account;
    case SessionRefresh::Kind::Refused:
      (void)store_account_if(state, account, std::nullopt);
      return Error::msg("Сессия истекла, войди в аккаунт заново");
    case SessionRefresh::Kind::Refreshed:
      break;
  }
  if (renewed.access_token != account.accessToken) {
    const Account started = account;
    account.accessToken = renewed.access_token;
    if (auto stored = store_account_if(state, started, account); !stored) {
      // The server has let the old token go: this run keeps the new one, so
      // the next play still has a session; the file keeps the old one.
      (void)replace_account_if(state, started, account);
      return std::move(stored).error();
    }
  }
  return account;
}

// The jar with the index's SHA-1, reused or downloaded.
Result<fs::path> injector_jar(AppState& state, const LoadedPack& pack, const FileRef& injector) {
  // The digest becomes a file name: nothing but a digest may.
  if (!is_sha1_hex(injector.sha1)) return Error::msg("недопустимое имя в сборке: " + injector.sha1);
  const fs::path jar = state.data_dir() / "authlib-injector" / utf8_path(injector.sha1 + ".jar");
  if (auto digest = sha1_file(jar); digest && same_digest(*digest, injector.sha1)) return jar;
  auto url = resolve_pack_location(pack, injector.url);
  if (!url) return std::move(url).error();
  const DownloadItem item{.url = *url, .dest = jar, .sha1 = injector.sha1, .size = injector.size};
  if (auto downloaded = download_file(state.http(), item); !downloaded) return std::move(downloaded).error();
  return jar;
}

// The server's metadata document, fetched (and cached) or this server's
// cached copy; none when neither can be had.
std::optional<std::string> server_metadata(AppState& state, const std::string& auth_url) {
  const fs::path cache = auth_metadata_cache(state.data_dir(), auth_url);
  net::HttpRequest request;
  request.url = auth_url;
  auto reply = state.http().send(request);
  if (reply && !(reply->status >= 400 && reply->status <= 599) && reply->body) {
    std::error_code ec;
    fs::create_directories(cache.parent_path(), ec);
    // The copy is only a fallback for the next play.
    if (!ec) (void)write_file_atomic(cache, *reply->body);
    return std::move(*reply->body);
  }
  auto cached = read_file(cache);
  if (!cached) return std::nullopt;
  return std::move(*cached);
}

}  // namespace

fs::path auth_metadata_cache(const fs::path& data_dir, std::string_view auth_url) {
  return data_dir / "cache" / "auth-metadata" / (sha1_hex(auth_url) + ".json");
}

Result<LaunchAccount> prepare_online_launch(AppState& state, const LoadedPack& pack, const AuthConfig& auth,
                                            const ProgressSink& sink) {
  std::optional<Account> stored = state.account();
  if (!stored || stored->server != auth.url) return Error::msg("Войди в аккаунт, чтобы играть");
  sink(stage::kAuth);

  const AuthServer server{state.http(), auth.url};
  auto account = checked_session(state, server, std::move(*stored));
  if (!account) return std::move(account).error();
  auto jar = injector_jar(state, pack, auth.injector);
  if (!jar) return std::move(jar).error();

  LaunchAccount out{
      .injector_jar = std::move(*jar),
      .auth_url = auth.url,
      .name = account->name,
      .uuid = account->uuid,
      .access_token = account->accessToken,
      .prefetched = std::nullopt,
  };
  if (auto metadata = server_metadata(state, auth.url)) out.prefetched = base64_encode(*metadata);
  return out;
}

}  // namespace arvolet
