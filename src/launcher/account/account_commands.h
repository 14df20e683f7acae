// The page's account commands: signing in, registering and signing out. Each
// runs as a task on a worker thread, blocks it for its requests, and holds no
// lock across one.
#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "common/json/write.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// Signs in to the loaded pack's authentication server with the name trimmed
// of Unicode white space and the password as typed, stores the account and
// answers its {name, uuid}. Fails with require_auth_server's error, the
// client's errors (authenticate), or the write's error when the account
// cannot be stored, after the new session was ended on the server.
Result<json::Ordered> account_login(AppState& state, const std::string& username, const std::string& password);

// Registers (name and invite code trimmed; an invite code that is empty after
// trimming is sent as null), then signs in as account_login does. A
// registration whose sign-in fails leaves the player registered and not
// signed in, with the sign-in's error.
Result<json::Ordered> account_register(AppState& state, const std::string& username, const std::string& password,
                                       const std::optional<std::string>& invite_code);

// Removes any stored account, also one of another server, then ends the
// session of the pack's account on its server (waiting for the request,
// ignoring its outcome). Answers null. Fails with "не удалось выйти из
// аккаунта" over store_account's error when the stored account can be
// neither deleted nor emptied; the player is then still signed in, on disk,
// in memory and on the server. Any thread; a task.
Result<json::Ordered> account_logout(AppState& state);

}  // namespace arvolet
