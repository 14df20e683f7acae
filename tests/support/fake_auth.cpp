#include "support/fake_auth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace arvolet::test {

namespace {

using nlohmann::json;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The body as a JSON object, or an empty object when it is none.
json body_of(const RecordedRequest& r) {
  json v = json::parse(r.body, nullptr, false);
  return v.is_object() ? v : json::object();
}

std::string text(const json& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Reply forbidden(std::string message) {
  return json_reply(403, json{{"error", "ForbiddenOperationException"}, {"errorMessage", std::move(message)}}.dump());
}

Reply no_content() {
  Reply r;
  r.status = 204;
  return r;
}

}  // namespace

Reply json_reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "application/json; charset=utf-8";
  return r;
}

FakeAuth::FakeAuth(int port) : http_(port) {
  auto on = [this](const char* path, Reply (FakeAuth::*member)(const RecordedRequest&)) {
    http_.route("POST", path, [this, member](const RecordedRequest& r) { return (this->*member)(r); });
  };
  on("/authserver/authenticate", &FakeAuth::authenticate);
  on("/authserver/validate", &FakeAuth::validate);
  on("/authserver/refresh", &FakeAuth::refresh);
  on("/authserver/invalidate", &FakeAuth::invalidate);
  on("/api/register", &FakeAuth::register_user);
  http_.route("GET", "/api/admin/me", [this](const RecordedRequest& r) { return admin_me(r); });
}

std::string FakeAuth::url() const { return http_.url("/"); }

std::string FakeAuth::add_user(std::string name, std::string password, bool admin) {
  std::string uuid;
  {
    std::lock_guard lock(mutex_);
    char buf[33];
    std::snprintf(buf, sizeof buf, "%032zx", users_.size() + 0xa11ce);
    uuid = buf;
    users_.push_back({std::move(name), std::move(password), uuid, admin, std::nullopt});
  }
  register_profile_routes(uuid);
  return uuid;
}

void FakeAuth::set_textures(const std::string& uuid, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  for (User& u : users_)
    if (u.uuid == uuid) u.textures = std::move(value);
}

void FakeAuth::require_invite(std::string code) {
  std::lock_guard lock(mutex_);
  invite_ = std::move(code);
}

void FakeAuth::script(const std::string& method, std::string_view path, Reply reply) {
  http_.route(method, "/" + std::string(path), std::move(reply));
}

std::vector<RecordedRequest> FakeAuth::requests(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : http_.requests())
    if (r.path == "/" + std::string(path)) out.push_back(r);
  return out;
}

std::vector<std::string> FakeAuth::bodies(std::string_view path) const {
  std::vector<std::string> out;
  for (auto& r : requests(path)) out.push_back(r.body);
  return out;
}

std::vector<std::string> FakeAuth::live_tokens() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [token, uuid] : sessions_) out.push_back(token);
  return out;
}

void FakeAuth::register_profile_routes(const std::string& uuid) {
  http_.route("GET", "/sessionserver/session/minecraft/profile/" + uuid,
              [this, uuid](const RecordedRequest&) { return profile(uuid); });
  for (const char* kind : {"skin", "cape"}) {
    std::string path = "/api/user/profile/" + uuid + "/" + kind;
    auto handler = [this, uuid](const RecordedRequest& r) { return texture(r, uuid); };
    http_.route("PUT", path, handler);
    http_.route("DELETE", path, handler);
  }
}

Reply FakeAuth::authenticate(const RecordedRequest& r) {
  json body = body_of(r);
  std::string name = text(body, "username"), password = text(body, "password");
  std::lock_guard lock(mutex_);
  auto user = std::find_if(users_.begin(), users_.end(),
                           [&](const User& u) { return lower(u.name) == lower(name) && u.password == password; });
  if (user == users_.end()) return forbidden("Invalid credentials. Invalid username or password.");
  std::string token = "access-" + std::to_string(++issued_);
  sessions_[token] = user->uuid;
  json profile{{"id", user->uuid}, {"name", user->name}};
  return json_reply(200, json{{"accessToken", token},
                              {"clientToken", text(body, "clientToken")},
                              {"availableProfiles", json::array({profile})},
                              {"selectedProfile", profile}}
                             .dump());
}

Reply FakeAuth::validate(const RecordedRequest& r) {
  std::lock_guard lock(mutex_);
  if (sessions_.contains(text(body_of(r), "accessToken"))) return no_content();
  return forbidden("Invalid token.");
}

Reply FakeAuth::refresh(const RecordedRequest& r) {
  json body = body_of(r);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(text(body, "accessToken"));
  if (it == sessions_.end()) return forbidden("Invalid token.");
  std::string uuid = it->second;
  sessions_.erase(it);
  std::string token = "access-" + std::to_string(++issued_);
  sessions_[token] = uuid;
  return json_reply(200, json{{"accessToken", token}, {"clientToken", text(body, "clientToken")}}.dump());
}

Reply FakeAuth::invalidate(const RecordedRequest& r) {
  std::lock_guard lock(mutex_);
  sessions_.erase(text(body_of(r), "accessToken"));
  return no_content();
}

Reply FakeAuth::register_user(const RecordedRequest& r) {
  json body = body_of(r);
  std::string name = text(body, "username");
  {
    std::lock_guard lock(mutex_);
    if (invite_ && text(body, "inviteCode") != *invite_) {
      return json_reply(400, json{{"errorMessage", "Нужен код приглашения"}}.dump());
    }
    if (name.empty() || text(body, "password").empty()) {
      return json_reply(400, json{{"errorMessage", "Пустой ник или пароль"}}.dump());
    }
    for (const User& u : users_)
      if (lower(u.name) == lower(name)) return json_reply(409, json{{"errorMessage", "Ник уже занят"}}.dump());
  }
  add_user(name, text(body, "password"));
  return json_reply(200, "{}");
}

std::optional<Reply> FakeAuth::admin_refusal(const RecordedRequest& r) const {
  std::string auth = r.header("authorization");
  std::lock_guard lock(mutex_);
  if (!auth.starts_with("Bearer ")) return json_reply(401, R"({"errorMessage":"Нет токена"})");
  auto it = sessions_.find(auth.substr(7));
  if (it == sessions_.end()) return json_reply(401, R"({"errorMessage":"Токен не действует"})");
  for (const User& u : users_)
    if (u.uuid == it->second && u.admin) return std::nullopt;
  return forbidden("Не администратор");
}

Reply FakeAuth::admin_me(const RecordedRequest& r) {
  if (auto refusal = admin_refusal(r)) return *refusal;
  std::string auth = r.header("authorization");
  std::lock_guard lock(mutex_);
  const std::string& uuid = sessions_.at(auth.substr(7));
  for (const User& u : users_)
    if (u.uuid == uuid) return json_reply(200, json{{"name", u.name}}.dump());
  return forbidden("Не администратор");
}

Reply FakeAuth::profile(const std::string& uuid) {
  std::lock_guard lock(mutex_);
  for (const User& u : users_) {
    if (u.uuid != uuid) continue;
    json properties = json::array();
    if (u.textures) properties.push_back({{"name", "textures"}, {"value", *u.textures}});
    return json_reply(200, json{{"id", u.uuid}, {"name", u.name}, {"properties", properties}}.dump());
  }
  Reply none;
  none.status = 204;
  return none;
}

Reply FakeAuth::texture(const RecordedRequest& r, const std::string& uuid) {
  std::string auth = r.header("authorization");
  std::lock_guard lock(mutex_);
  auto it = auth.starts_with("Bearer ") ? sessions_.find(auth.substr(7)) : sessions_.end();
  if (it == sessions_.end() || it->second != uuid) return json_reply(401, R"({"errorMessage":"Токен не действует"})");
  return no_content();
}

}  // namespace arvolet::test
