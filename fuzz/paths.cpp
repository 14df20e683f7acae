// The path and id rules: an accepted path holds no NUL, control character or
// ":", and joined to a folder stays below it; an accepted id is one plain
// component.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/files.h"
#include "common/ids.h"
#include "common/pack_path.h"

namespace {

namespace fs = std::filesystem;

void require(bool ok) {
  if (!ok) std::abort();
}

bool clean(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == ':') return false;
  }
  return true;
}

// `rel` joined below `base` as the installers join it, component by component.
bool stays_below(const fs::path& base, std::string_view rel) {
  fs::path joined = base;
  for (std::string_view part : arvolet::path_components(rel)) joined /= arvolet::utf8_path(part);
  fs::path normal = joined.lexically_normal();
  auto [b, n] = std::mismatch(base.begin(), base.end(), normal.begin(), normal.end());
  return b == base.end() && n != normal.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const fs::path base = "/data/runtime";
  if (arvolet::is_plain_relative_path(text)) {
    require(clean(text));
    require(stays_below(base, text));
  }
  require(arvolet::has_forbidden_path_char(text) == !clean(text));
  if (arvolet::validate_id(text)) {
    require(clean(text));
    require(arvolet::is_plain_relative_path(text));
    require(arvolet::path_components(text).size() == 1);
    require((base / arvolet::utf8_path(text)).parent_path() == base);
  }
  return 0;
}
