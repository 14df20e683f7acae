#include "launcher/account/account_commands.h"

#include "common/text/white_space.h"
#include "launcher/account/auth_client.h"

namespace arvolet {

namespace {

// Stores a new session's account. A session the launcher cannot keep would
// stay open on the server with nobody holding it, so it is ended first.
Result<json::Ordered> keep_new_account(AppState& state, const AuthServer& server, Account account) {
  json::Ordered view = account_view(account);
  std::string access = account.accessToken, client = account.clientToken;
  if (auto stored = store_account(state, std::move(account)); !stored) {
    invalidate_session(server, access, client);
    return std::move(stored).error();
  }
  return view;
}

}  // namespace

Result<json::Ordered> account_login(AppState& state, const std::string& username, const std::string& password) {
  auto url = require_auth_server(state);
  if (!url) return std::move(url).error();
  AuthServer server{state.http(), std::move(url).value()};
  auto account = authenticate(server, trim_white_space(username), password);
  if (!account) return std::move(account).error();
  return keep_new_account(state, server, std::move(account).value());
}

Result<json::Ordered> account_register(AppState& state, const std::string& username, const std::string& password,
                                       const std::optional<std::string>& invite_code) {
  auto url = require_auth_server(state);
  if (!url) return std::move(url).error();
  AuthServer server{state.http(), std::move(url).value()};
  std::string name(trim_white_space(username));
  std::optional<std::string> invite;
  if (invite_code) {
    std::string_view trimmed = trim_white_space(*invite_code);
    if (!trimmed.empty()) invite = std::string(trimmed);
  }
  if (auto registered = register_user(server, name, password, invite); !registered) {
    return std::move(registered).error();
  }
  auto account = authenticate(server, name, password);
  if (!account) return std::move(account).error();
  return keep_new_account(state, server, std::move(account).value());
}

Result<json::Ordered> account_logout(AppState& state) {
  // The file goes first: a sign-out that cannot remove it leaves the player
  // signed in, session and all, and says so.
  auto current = current_account(state);
  if (auto removed = store_account(state, std::nullopt); !removed) {
    return std::move(removed).error().wrap("не удалось выйти из аккаунта");
  }
  if (current) {
    AuthServer server{state.http(), current->server};
    invalidate_session(server, current->account.accessToken, current->account.clientToken);
  }
  return json::Ordered(nullptr);
}

}  // namespace arvolet
