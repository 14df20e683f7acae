// The client of a pack's authentication server (a Yggdrasil-style interface
// plus a registration call). It keeps nothing and takes no lock: callers copy
// the server URL and the tokens out of the state first. Every call blocks the
// calling thread (a command's task) for its requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/write.h"
#include "common/net/http_client.h"
#include "launcher/state/account.h"

namespace arvolet {

// Where requests go: the pack's `auth.url` exactly as written, and the
// program's client. Request URLs are `url` followed directly by the path.
struct AuthServer {
  const net::HttpClient& http;
  std::string url;
};

// Sends `request` and returns the reply whatever its status. Fails with
// "Сервер авторизации {url} не отвечает. Проверь адрес сборки в настройках или
// попробуй позже." (the server's URL, no cause, whichever host the request
// went to) when no head arrived because the host could not be reached or the
// exchange broke; with the HTTP layer's own error for a URL it cannot use or a
// redirect failure.
Result<net::HttpReply> auth_send(const AuthServer& server, const net::HttpRequest& request);

// POSTs `body` as compact JSON with its keys in byte order to `url` + `path`
// and returns the reply whatever its status. Fails with "Сервер авторизации
// {url} не отвечает. Проверь адрес сборки в настройках или попробуй позже."
// (the server's URL, no cause) when the server cannot be reached or the
// exchange breaks before the reply's head; with the HTTP layer's own error for
// a URL it cannot use or a redirect failure.
Result<net::HttpReply> auth_post_json(const AuthServer& server, std::string_view path, const json::Sorted& body);

// GETs an absolute URL (which may lie on another host) and returns the body.
// Fails by the transport rule of auth_post_json, with "{url}: HTTP {status}"
// for a status from 400 to 599, and with the HTTP layer's error for a body
// that breaks off or passes 64 MiB ("ответ сервера слишком большой: {url}").
Result<std::string> auth_get(const AuthServer& server, const std::string& url);

// The error for an unsuccessful reply: its JSON `errorMessage` when that is a
// non-empty string, else "сервер авторизации ответил {code} {reason}". Pure.
Error auth_error_from_reply(const net::HttpReply& reply);

// The client token of a new sign-in: SHA-1 hex of "{username}-{pid}-{time}",
// the time in nanoseconds, so two sign-ins never share one.
std::string make_client_token(std::string_view username);

// Signs in. The account's name and uuid are the server's `selectedProfile`,
// its tokens the reply's (the sent client token when the reply has none).
// Fails with "Неверный ник или пароль" on 403, the JSON reader's error under
// "некорректный JSON: {url}" for a 2xx reply that is not JSON,
// auth_error_from_reply for other statuses, "в ответе нет профиля" and
// "в ответе нет токена" for a reply without them, and the transport errors.
Result<Account> authenticate(const AuthServer& server, std::string_view username, std::string_view password);

// Whether a stored session still holds: only a 204 is Valid, any other reply
// Invalid, a failed request Unreachable.
enum class SessionCheck { Valid, Invalid, Unreachable };
SessionCheck validate_session(const AuthServer& server, std::string_view access_token,
                              std::string_view client_token);

// The outcome of renewing a session. A reply of 5xx or 429 says the server is
// in trouble, not that the session is over, so it counts as Unreachable, as
// do a failed request and a 2xx reply that is not JSON; other non-2xx replies
// and JSON without a string `accessToken` are Refused.
struct SessionRefresh {
  enum class Kind { Refreshed, Refused, Unreachable };
  Kind kind = Kind::Unreachable;
  std::string access_token;  // Refreshed only
};
SessionRefresh refresh_session(const AuthServer& server, std::string_view access_token,
                               std::string_view client_token);

// Ends a session on the server; every reply and every failure is ignored.
void invalidate_session(const AuthServer& server, std::string_view access_token, std::string_view client_token);

// Registers a player; an invite code of none is sent as null. Any 2xx is
// success (the body is not read). Fails with auth_error_from_reply or the
// transport errors.
Result<void> register_user(const AuthServer& server, std::string_view username, std::string_view password,
                           const std::optional<std::string>& invite_code);

}  // namespace arvolet
