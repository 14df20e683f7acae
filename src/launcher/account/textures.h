#pragma once
// The signed-in player's skin and cape on the pack's authentication server:
// reading them from the session profile, uploading and removing them. The
// commands keep nothing, never change the stored account and take neither the
// busy nor the cancel flag; each blocks its worker thread for its requests.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/dom.h"
#include "common/json/write.h"
#include "launcher/account/auth_client.h"
#include "launcher/state/account.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// Which texture an upload or a removal concerns.
enum class TextureKind { Skin, Cape };

// "skin" or "cape": the text in request paths and file names. Pure.
std::string_view texture_kind_name(TextureKind kind);

// What a session profile names.
struct ProfileTextures {
  std::optional<std::string> skin_url;
  bool slim = false;
  std::optional<std::string> cape_url;
};

// Reads the textures out of a session-profile reply: the first "textures"
// property's value as strict padded Base64 of a JSON document. A missing or
// malformed piece only leaves its field absent; never fails. Pure.
ProfileTextures read_profile_textures(const json::Value& reply);

// GETs the session profile of `uuid` ("sessionserver/session/minecraft/profile/"
// after the server URL) and reads it. Fails by the transport rule
// (auth_send), with "{url}: HTTP {status}" for 400 to 599, "профиль не найден
// на сервере авторизации" for 204, the body's read error, or "некорректный
// JSON: {url}" over the reader's error.
Result<ProfileTextures> fetch_profile_textures(const AuthServer& server, std::string_view uuid);

// PUTs the image as the form {"model": "slim" or "", "file": <kind>.png as
// image/png} to "api/user/profile/{uuid}/{kind}" with the account's bearer
// token. Any 2xx is success. Fails with "Сессия устарела, войди в аккаунт
// заново" for 401, auth_error_from_reply for other statuses, or the transport
// errors.
Result<void> upload_texture(const AuthServer& server, const Account& account, TextureKind kind,
                            std::string_view bytes, bool slim);

// DELETEs the same address with the same token and status rule.
Result<void> reset_texture(const AuthServer& server, const Account& account, TextureKind kind);

// The command account_textures: {skin, slim, cape} with each image as a
// "data:image/png;base64," URL, or null without its URL. Image URLs must be
// http(s) ("недопустимый адрес в ответе сервера: {url}"); an image that cannot
// be had fails the whole command (auth_get's errors). Also fails with
// current_account's errors.
Result<json::Ordered> account_textures(AppState& state);

// The command account_upload: null, or current_account's or upload_texture's error.
Result<json::Ordered> account_upload(AppState& state, TextureKind kind, std::string_view bytes, bool slim);

// The command account_reset: null, or current_account's or reset_texture's error.
Result<json::Ordered> account_reset(AppState& state, TextureKind kind);

}  // namespace arvolet
