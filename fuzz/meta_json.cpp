// An administered pack's meta.json: any bytes either fail to read or give a
// pack whose written form reads back as the same pack and writes the same
// bytes again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/json/record.h"
#include "launcher/admin/admin_pack.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pack = arvolet::json::parse_as<arvolet::AdminPack>(text);
  if (!pack) return 0;
  std::string written = arvolet::admin_pack_file_text(*pack);
  auto again = arvolet::json::parse_as<arvolet::AdminPack>(written);
  require(static_cast<bool>(again));
  require(*again == *pack);
  require(arvolet::admin_pack_file_text(*again) == written);
  return 0;
}
