#include "launcher/account/auth_client.h"

#include <boost/process/environment.hpp>

#include <chrono>

#include "common/hash/sha1.h"
#include "common/json/dom.h"

namespace arvolet {

namespace {

Error unreachable(const AuthServer& server) {
  return Error::msg("Сервер авторизации " + server.url +
                    " не отвечает. Проверь адрес сборки в настройках или попробуй позже.");
}

json::Sorted token_body(std::string_view access_token, std::string_view client_token) {
  json::Sorted body = json::Sorted::object();
  body["accessToken"] = std::string(access_token);
  body["clientToken"] = std::string(client_token);
  return body;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The reply's body as JSON, or the error that says why it is not.
Result<json::Value> body_json(const net::HttpReply& reply, const std::string& url) {
  if (!reply.body) return reply.body.error();
  auto value = json::parse(*reply.body);
  if (!value) return std::move(value).error().wrap("некорректный JSON: " + url);
  return value;
}

const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->kind() == json::Kind::String ? &m->as_string() : nullptr;
}

}  // namespace

Result<net::HttpReply> auth_send(const AuthServer& server, const net::HttpRequest& request) {
  net::SendFailure why{};
  auto reply = server.http.send(request, &why);
  if (!reply && why == net::SendFailure::Unreachable) return unreachable(server);
  return reply;
}

Result<net::HttpReply> auth_post_json(const AuthServer& server, std::string_view path, const json::Sorted& body) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = server.url + std::string(path);
  request.body = json::to_sorted_text(body);
  return auth_send(server, request);
}

Result<std::string> auth_get(const AuthServer& server, const std::string& url) {
  net::HttpRequest request;
  request.url = url;
  auto reply = auth_send(server, request);
  if (!reply) return std::move(reply).error();
  if (reply->status >= 400 && reply->status <= 599) return net::status_error(url, reply->status);
  return std::move(reply->body);
}

Error auth_error_from_reply(const net::HttpReply& reply) {
  if (reply.body) {
    if (auto value = json::parse(*reply.body); value && value->kind() == json::Kind::Object) {
      // An empty message would reach the player as a blank error line.
      if (const std::string* message = string_member(*value, "errorMessage"); message && !message->empty()) {
        return Error::msg(*message);
      }
    }
  }
  return Error::msg("сервер авторизации ответил " + net::status_text(reply.status));
}

std::string make_client_token(std::string_view username) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string input(username);
  input += '-';
  input += std::to_string(boost::this_process::get_id());
  input += '-';
  input += std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  return sha1_hex(input);
}

Result<Account> authenticate(const AuthServer& server, std::string_view username, std::string_view password) {
  std::string client_token = make_client_token(username);
  json::Sorted body = json::Sorted::object();
  body["agent"] = {{"name", "Minecraft"}, {"version", 1}};
  body["clientToken"] = client_token;
  body["password"] = std::string(password);
  body["requestUser"] = false;
  body["username"] = std::string(username);

  auto reply = auth_post_json(server, "authserver/authenticate", body);
  if (!reply) return std::move(reply).error();
  if (reply->status == 403) return Error::msg("Неверный ник или пароль");
  if (!is_success(reply->status)) return auth_error_from_reply(*reply);
  auto value = body_json(*reply, server.url + "authserver/authenticate");
  if (!value) return std::move(value).error();

  const json::Value* profile = value->find("selectedProfile");
  const std::string* name = profile ? string_member(*profile, "name") : nullptr;
  const std::string* id = profile ? string_member(*profile, "id") : nullptr;
  if (!name || !id) return Error::msg("в ответе нет профиля");
  const std::string* access = string_member(*value, "accessToken");
  if (!access) return Error::msg("в ответе нет токена");
  const std::string* client = string_member(*value, "clientToken");
  return Account{server.url, *name, *id, *access, client ? *client : client_token};
}

SessionCheck validate_session(const AuthServer& server, std::string_view access_token,
                              std::string_view client_token) {
  auto reply = auth_post_json(server, "authserver/validate", token_body(access_token, client_token));
  if (!reply) return SessionCheck::Unreachable;
  return reply->status == 204 ? SessionCheck::Valid : SessionCheck::Invalid;
}

SessionRefresh refresh_session(const AuthServer& server, std::string_view access_token,
                               std::string_view client_token) {
  using Kind = SessionRefresh::Kind;
  auto reply = auth_post_json(server, "authserver/refresh", token_body(access_token, client_token));
  if (!reply) return {Kind::Unreachable, {}};
  long status = reply->status;
  // A server in trouble has not judged the session; signing the player out
  // for it would be wrong.
  if (status >= 500 || status == 429) return {Kind::Unreachable, {}};
  if (!is_success(status)) return {Kind::Refused, {}};
  auto value = body_json(*reply, server.url + "authserver/refresh");
  if (!value) return {Kind::Unreachable, {}};
  const std::string* access = string_member(*value, "accessToken");
  if (!access) return {Kind::Refused, {}};
  return {Kind::Refreshed, *access};
}

void invalidate_session(const AuthServer& server, std::string_view access_token, std::string_view client_token) {
  (void)auth_post_json(server, "authserver/invalidate", token_body(access_token, client_token));
}

Result<void> register_user(const AuthServer& server, std::string_view username, std::string_view password,
                           const std::optional<std::string>& invite_code) {
  json::Sorted body = json::Sorted::object();
  body["inviteCode"] = invite_code ? json::Sorted(*invite_code) : json::Sorted(nullptr);
  body["password"] = std::string(password);
  body["username"] = std::string(username);
  auto reply = auth_post_json(server, "api/register", body);
  if (!reply) return std::move(reply).error();
  if (!is_success(reply->status)) return auth_error_from_reply(*reply);
  return ok();
}

}  // namespace arvolet
