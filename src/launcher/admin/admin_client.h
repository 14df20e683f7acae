// The client of the pack server's administration interface, which lies under
// the pack's authentication server and takes the signed-in account's access
// token as its bearer token; and the three commands that talk only to it.
// The commands run as tasks on worker threads and block them for their
// requests; no lock is held across one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/write.h"
#include "common/net/http_client.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// What every request needs, taken afresh for each command run.
struct AdminAuth {
  std::string server;  // the loaded index's auth.url, as written
  std::string token;   // the stored account's access token
  const net::HttpClient* http = nullptr;
};

// Copies the pack's server and the account's token (the locks one after the
// other, each only to copy). Fails with "в сборке нет сервера авторизации"
// without a pack or its auth, and "войди в аккаунт" without an account of
// exactly that server. Any thread.
Result<AdminAuth> admin_auth(const AppState& state);

// Sends `method` to `server` followed directly by `path`, with the bearer
// header and, when given, `body` as compact JSON with its keys in byte order.
// Returns the reply whatever its status; fails with the HTTP layer's own
// error when no reply came. Blocks.
Result<net::HttpReply> admin_request(const AdminAuth& auth, std::string_view method, std::string_view path,
                                     const std::optional<json::Sorted>& body = std::nullopt);

// The reply itself for a 2xx status. Otherwise an error with no cause: the
// body's JSON `errorMessage` when it is a string, else "сервер ответил {code}
// {reason}". Pure.
Result<net::HttpReply> check_admin_response(net::HttpReply reply);

// Whether the stored account administers the loaded pack's server: true only
// when GET api/admin/me answers exactly 200. Every failure, including no pack
// or no account (then no request is made), gives false.
json::Ordered admin_check(const AppState& state);

// PATCHes api/admin/index with {"message", "name"} exactly as given. Answers
// null. Fails with admin_auth's error, the HTTP layer's error or the reply's
// (check_admin_response).
Result<json::Ordered> admin_set_meta(const AppState& state, const std::string& name, const std::string& message);

// Deletes a pack: when the loaded index lists the id, first on the server
// (DELETE api/admin/packs/{id}; 404 counts as done), then its folder
// admin/{id} with its contents when it exists. The id is checked before any
// request, so a bad id never reaches the server's URL. Answers null. Fails
// with "недопустимый id сборки: {id}", admin_auth's error, the HTTP layer's
// or the reply's error (the folder then stays), or the system's message
// alone when the folder cannot be removed.
Result<json::Ordered> admin_delete(const AppState& state, const std::string& id);

}  // namespace arvolet
