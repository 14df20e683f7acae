#include "launcher/admin/admin_client.h"

#include <system_error>

#include "common/files.h"
#include "common/json/dom.h"
#include "launcher/admin/pack_store.h"
#include "launcher/admin/published.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

Result<AdminAuth> admin_auth(const AppState& state) {
  std::string server;
  {
    auto pack = state.loaded_pack();
    if (!pack || !pack->index.auth) return Error::msg("в сборке нет сервера авторизации");
    server = pack->index.auth->url;
  }
  auto account = state.account();
  if (!account || account->server != server) return Error::msg("войди в аккаунт");
  return AdminAuth{std::move(server), std::move(account->accessToken), &state.http()};
}

Result<net::HttpReply> admin_request(const AdminAuth& auth, std::string_view method, std::string_view path,
                                     const std::optional<json::Sorted>& body) {
  net::HttpRequest request;
  request.method = std::string(method);
  request.url = auth.server + std::string(path);
  request.headers.push_back("Authorization: Bearer " + auth.token);
  if (body) request.body = json::to_sorted_text(*body);
  return auth.http->send(request);
}

Result<net::HttpReply> check_admin_response(net::HttpReply reply) {
  if (reply.status >= 200 && reply.status <= 299) return reply;
  if (reply.body) {
    if (auto value = json::parse(*reply.body); value && value->kind() == json::Kind::Object) {
      const json::Value* message = value->find("errorMessage");
      if (message && message->kind() == json::Kind::String) return Error::msg(message->as_string());
    }
  }
  return Error::msg("сервер ответил " + net::status_text(reply.status));
}

json::Ordered admin_check(const AppState& state) {
  auto auth = admin_auth(state);
  if (!auth) return false;
  auto reply = admin_request(*auth, "GET", "api/admin/me");
  return reply && reply->status == 200;
}

Result<json::Ordered> admin_set_meta(const AppState& state, const std::string& name, const std::string& message) {
  auto auth = admin_auth(state);
  if (!auth) return std::move(auth).error();
  json::Sorted body = json::Sorted::object();
  body["message"] = message;
  body["name"] = name;
  auto reply = admin_request(*auth, "PATCH", "api/admin/index", body);
  if (!reply) return std::move(reply).error();
  if (auto checked = check_admin_response(std::move(reply).value()); !checked) return std::move(checked).error();
  return json::Ordered(nullptr);
}

Result<json::Ordered> admin_delete(const AppState& state, const std::string& id) {
  // Checked first: the id is part of the request's path.
  auto dir = admin_pack_dir(state.data_dir(), id);
  if (!dir) return std::move(dir).error();

  if (published_pack_ids(state).contains(id)) {
    auto auth = admin_auth(state);
    if (!auth) return std::move(auth).error();
    auto reply = admin_request(*auth, "DELETE", "api/admin/packs/" + id);
    if (!reply) return std::move(reply).error();
    if (reply->status != 404) {
      if (auto checked = check_admin_response(std::move(reply).value()); !checked) return std::move(checked).error();
    }
  }

  if (auto removed = platform::remove_tree(*dir); !removed) return std::move(removed).error();
  return json::Ordered(nullptr);
}

}  // namespace arvolet
