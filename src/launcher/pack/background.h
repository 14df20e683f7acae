#pragma once
// A profile's background image as a "data:" URL, downloaded once and kept in
// cache/backgrounds under the SHA-1 of its URL.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/write.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// The MIME type of a PNG, JPEG, GIF or WEBP image by its first bytes, or none.
// Pure.
std::optional<std::string_view> image_mime_type(std::string_view bytes);

// Null without a loaded pack, without that profile or without its background;
// else the image as "data:<mime>;base64,<bytes>". Fails with the fetch's error,
// with the pack-location refusal, or with "фон профиля — не картинка (нужен
// png, jpg или webp)". Blocks on the fetch: call on a worker thread.
Result<json::Ordered> profile_background(const AppState& state, const std::string& profile_id);

}  // namespace arvolet
