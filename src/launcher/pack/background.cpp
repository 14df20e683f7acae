#include "launcher/pack/background.h"

#include <system_error>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/net/fetch.h"
#include "common/text/base64.h"
#include "launcher/pack/locations.h"

namespace arvolet {

namespace fs = std::filesystem;

std::optional<std::string_view> image_mime_type(std::string_view b) {
  if (b.starts_with("\x89PNG")) return "image/png";
  if (b.starts_with("\xFF\xD8")) return "image/jpeg";
  if (b.starts_with("GIF")) return "image/gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

Result<json::Ordered> profile_background(const AppState& state, const std::string& profile_id) {
  auto pack = state.loaded_pack();
  if (!pack) return json::Ordered(nullptr);
  const ProfileSummary* summary = nullptr;
  for (const auto& p : pack->index.profiles) {
    if (p.id == profile_id) {
      summary = &p;
      break;
    }
  }
  if (!summary || !summary->background) return json::Ordered(nullptr);

  auto url = resolve_pack_location(*pack, *summary->background);
  if (!url) return std::move(url).error();
  const fs::path file = state.data_dir() / "cache" / "backgrounds" / sha1_hex(*url);

  auto bytes = read_file(file);
  if (!bytes) {
    bytes = net::fetch_bytes(state.http(), *url);
    if (!bytes) return std::move(bytes).error();
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    (void)write_file_atomic(file, *bytes);
  }
  auto mime = image_mime_type(*bytes);
  if (!mime) return Error::msg("фон профиля — не картинка (нужен png, jpg или webp)");
  return json::Ordered("data:" + std::string(*mime) + ";base64," + base64_encode(*bytes));
}

}  // namespace arvolet
