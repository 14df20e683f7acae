#pragma once
// Readying an online launch: the stored account of the pack's authentication
// server with a live session, the authentication agent's jar on disk and the
// server's metadata for the agent.

#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "common/formats/pack_index.h"
#include "launcher/install/progress.h"
#include "launcher/launch/records.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// Where the metadata of the server at `auth_url` is cached:
// <data>/cache/auth-metadata/<SHA-1 of the URL>.json, one file per server, so
// one pack's server is never handed another's. Pure.
std::filesystem::path auth_metadata_cache(const std::filesystem::path& data_dir, std::string_view auth_url);

// Sends the stage "auth", then checks the session of the stored account whose
// server is exactly `auth.url` (validation, and a renewal only when it is
// refused; each at most once), keeps a renewed token in account.json (only
// while the slot still holds the account it started from: a sign-out or a
// new sign-in meanwhile is left alone, and the play goes on), makes
// sure of <data>/authlib-injector/<sha1>.jar (reused when its SHA-1 matches,
// else downloaded from the pack's `injector.url`, not cancellable) and fetches
// the server's metadata, falling back to this server's cached copy or none.
// An unreachable server is no failure: the stored token is used. Fails with
// "Войди в аккаунт, чтобы играть" (no account of this server), "Сессия
// истекла, войди в аккаунт заново" (renewal refused; the account is removed
// first, under the same condition), store_account's error, "недопустимое имя в сборке: {sha1}" when
// `injector.sha1` is not 40 hex digits, resolve_pack_location's error, or
// download_file's error. Blocks on requests and small files: call it on the
// play task's worker thread.
Result<LaunchAccount> prepare_online_launch(AppState& state, const LoadedPack& pack, const AuthConfig& auth,
                                            const ProgressSink& sink);

}  // namespace arvolet
