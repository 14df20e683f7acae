// The rules of a file dropped on the panel: its x-pack and x-name headers
// and the base name taken from x-name. Any bytes give an answer, never a
// crash; a decoded header is valid UTF-8; a base name is one plain component
// found in the name; and with no such pack nothing is written.
//
// Input: x-pack, a NUL byte, x-name, a NUL byte, then the body.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/text/unicode.h"
#include "launcher/admin/add_file.h"

namespace {

namespace fs = std::filesystem;

void require(bool ok) {
  if (!ok) std::abort();
}

bool visible(std::string_view s) {
  for (char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

bool plain(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find_first_of("/\\") == std::string_view::npos;
}

void header_rules(const arvolet::RawPayload& raw, const std::string& value) {
  auto decoded = arvolet::read_upload_headers(raw, "x-name");
  require(static_cast<bool>(decoded) == visible(value));
  if (!decoded) return;
  require(arvolet::valid_utf8(*decoded) == *decoded);
  if (value.find('%') == std::string::npos) require(*decoded == value);
}

void base_name_rules(const std::string& name) {
  auto base = arvolet::upload_base_name(name);
  if (base) {
    require(plain(*base));
    require(name.find(*base) != std::string::npos);
  }
  // Below an ordinary folder, a plain last component is the base name
  // whatever lies between.
  std::size_t cut = name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (plain(last)) {
    auto below = arvolet::upload_base_name("a/" + name);
    require(below && *below == last);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t first = input.find('\0');
  if (first == std::string_view::npos) return 0;
  std::size_t second = input.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  arvolet::RawPayload raw;
  raw.headers = {{"x-pack", std::string(input.substr(0, first))},
                 {"x-name", std::string(input.substr(first + 1, second - first - 1))}};
  raw.bytes = std::string(input.substr(second + 1));

  header_rules(raw, raw.headers[1].second);
  if (auto name = arvolet::read_upload_headers(raw, "x-name")) base_name_rules(*name);

  // A data folder without packs: the call fails and leaves no trace.
  static const fs::path data_dir =
      (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("arvolet-fuzz-add-" + std::to_string(getpid()));
  auto added = arvolet::admin_add_file(data_dir, &raw);
  require(!added);
  require(!fs::exists(data_dir));
  return 0;
}
