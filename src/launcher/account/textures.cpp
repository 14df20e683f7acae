#include "launcher/account/textures.h"

#include "common/net/fetch.h"
#include "common/net/multipart.h"
#include "common/text/base64.h"

namespace arvolet {

namespace {

// The member at `path` of nested objects, or nullptr.
const json::Value* dig(const json::Value* v, std::initializer_list<std::string_view> path) {
  for (std::string_view key : path) {
    if (!v || v->kind() != json::Kind::Object) return nullptr;
    v = v->find(key);
  }
  return v;
}

std::optional<std::string> text_at(const json::Value* v, std::initializer_list<std::string_view> path) {
  const json::Value* found = dig(v, path);
  if (!found || found->kind() != json::Kind::String) return std::nullopt;
  return found->as_string();
}

// The value of the first property named "textures", "" when it is no text.
std::string textures_property(const json::Value& reply) {
  const json::Value* properties = dig(&reply, {"properties"});
  if (!properties || properties->kind() != json::Kind::Array) return {};
  for (const json::Value& p : properties->items()) {
    if (p.kind() != json::Kind::Object) continue;
    const json::Value* name = p.find("name");
    if (!name || name->kind() != json::Kind::String || name->as_string() != "textures") continue;
    const json::Value* value = p.find("value");
    return value && value->kind() == json::Kind::String ? value->as_string() : std::string();
  }
  return {};
}

std::string profile_address(const AuthServer& server, const Account& account, TextureKind kind) {
  return server.url + "api/user/profile/" + account.uuid + "/" + std::string(texture_kind_name(kind));
}

// Sends an upload or a removal and applies their status rule.
Result<void> send_texture_request(const AuthServer& server, const net::HttpRequest& request) {
  auto reply = auth_send(server, request);
  if (!reply) return std::move(reply).error();
  if (reply->status == 401) return Error::msg("Сессия устарела, войди в аккаунт заново");
  if (reply->status >= 200 && reply->status <= 299) return ok();
  return auth_error_from_reply(*reply);
}

std::string bearer(const Account& account) { return "Authorization: Bearer " + account.accessToken; }

// The image at `url` as a data URL, always declared PNG.
Result<std::string> image_data_url(const AuthServer& server, const std::string& url) {
  // The address comes from the server's reply: it may lead only to other servers.
  if (auto allowed = net::require_http_url(url); !allowed) return std::move(allowed).error();
  auto bytes = auth_get(server, url);
  if (!bytes) return std::move(bytes).error();
  return "data:image/png;base64," + base64_encode(*bytes);
}

json::Ordered nullable(const std::optional<std::string>& text) {
  return text ? json::Ordered(*text) : json::Ordered(nullptr);
}

}  // namespace

std::string_view texture_kind_name(TextureKind kind) { return kind == TextureKind::Skin ? "skin" : "cape"; }

ProfileTextures read_profile_textures(const json::Value& reply) {
  ProfileTextures out;
  auto decoded = base64_decode(textures_property(reply));
  if (!decoded) return out;
  auto document = json::parse(*decoded);
  if (!document) return out;
  const json::Value* textures = dig(&*document, {"textures"});
  out.skin_url = text_at(textures, {"SKIN", "url"});
  out.slim = text_at(textures, {"SKIN", "metadata", "model"}) == "slim";
  out.cape_url = text_at(textures, {"CAPE", "url"});
  return out;
}

Result<ProfileTextures> fetch_profile_textures(const AuthServer& server, std::string_view uuid) {
  net::HttpRequest request;
  request.url = server.url + "sessionserver/session/minecraft/profile/" + std::string(uuid);
  auto reply = auth_send(server, request);
  if (!reply) return std::move(reply).error();
  if (reply->status >= 400 && reply->status <= 599) return net::status_error(request.url, reply->status);
  if (reply->status == 204) return Error::msg("профиль не найден на сервере авторизации");
  if (!reply->body) return std::move(reply->body).error();
  auto value = json::parse(*reply->body);
  if (!value) return std::move(value).error().wrap("некорректный JSON: " + request.url);
  return read_profile_textures(*value);
}

Result<void> upload_texture(const AuthServer& server, const Account& account, TextureKind kind,
                            std::string_view bytes, bool slim) {
  const std::string name(texture_kind_name(kind));
  net::FormBody form = net::build_form({
      {.name = "model", .filename = std::nullopt, .content_type = std::nullopt, .bytes = slim ? "slim" : ""},
      {.name = "file", .filename = name + ".png", .content_type = "image/png", .bytes = std::string(bytes)},
  });
  net::HttpRequest request;
  request.method = "PUT";
  request.url = profile_address(server, account, kind);
  request.headers = {bearer(account)};
  request.body = std::move(form.bytes);
  request.content_type = std::move(form.content_type);
  return send_texture_request(server, request);
}

Result<void> reset_texture(const AuthServer& server, const Account& account, TextureKind kind) {
  net::HttpRequest request;
  request.method = "DELETE";
  request.url = profile_address(server, account, kind);
  request.headers = {bearer(account)};
  return send_texture_request(server, request);
}

Result<json::Ordered> account_textures(AppState& state) {
  auto current = current_account(state);
  if (!current) return std::move(current).error();
  const AuthServer server{state.http(), current->server};
  auto textures = fetch_profile_textures(server, current->account.uuid);
  if (!textures) return std::move(textures).error();

  std::optional<std::string> skin, cape;
  if (textures->skin_url) {
    auto image = image_data_url(server, *textures->skin_url);
    if (!image) return std::move(image).error();
    skin = std::move(*image);
  }
  if (textures->cape_url) {
    auto image = image_data_url(server, *textures->cape_url);
    if (!image) return std::move(image).error();
    cape = std::move(*image);
  }
  json::Ordered out = json::Ordered::object();
  out["skin"] = nullable(skin);
  out["slim"] = textures->slim;
  out["cape"] = nullable(cape);
  return out;
}

Result<json::Ordered> account_upload(AppState& state, TextureKind kind, std::string_view bytes, bool slim) {
  auto current = current_account(state);
  if (!current) return std::move(current).error();
  auto sent = upload_texture({state.http(), current->server}, current->account, kind, bytes, slim);
  if (!sent) return std::move(sent).error();
  return json::Ordered(nullptr);
}

Result<json::Ordered> account_reset(AppState& state, TextureKind kind) {
  auto current = current_account(state);
  if (!current) return std::move(current).error();
  auto sent = reset_texture({state.http(), current->server}, current->account, kind);
  if (!sent) return std::move(sent).error();
  return json::Ordered(nullptr);
}

}  // namespace arvolet
