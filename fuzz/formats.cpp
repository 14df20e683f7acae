// Every reader of a stored or fetched format: never a crash, and for the
// formats we also write, a document read back from our own text gives that
// same text again. The first byte picks the format.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/formats/asset_index.h"
#include "common/formats/pack_index.h"
#include "common/formats/profile_manifest.h"
#include "common/formats/version.h"
#include "common/java/runtime.h"
#include "common/json/dom.h"
#include "common/json/record.h"
#include "common/json/write.h"
#include "launcher/state/settings.h"

namespace {

using namespace arvolet;

// Aborts rather than using assert, so the check also holds in builds with NDEBUG.
void require(bool ok) {
  if (!ok) std::abort();
}

// The input is not compared with the output, since it may differ in spacing and still be valid.
// The first written text is the reference: it has to parse, be accepted and write to the same
// bytes again.
void pack_index(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return;
  auto index = parse_pack_index(*v);
  if (!index) return;
  std::string once;
  write_pack_index(*index, once);
  auto again = json::parse(once);
  require(static_cast<bool>(again));
  auto reread = parse_pack_index(*again);
  require(static_cast<bool>(reread));
  std::string twice;
  write_pack_index(*reread, twice);
  require(once == twice);
}

void cached_index(std::string_view text) {
  auto cached = parse_cached_index(text);
  if (!cached) return;
  std::string once = write_cached_index(*cached);
  auto reread = parse_cached_index(once);
  require(static_cast<bool>(reread));
  require(write_cached_index(*reread) == once);
}

void profile_manifest(std::string_view text) {
  auto manifest = parse_profile_manifest(text);
  if (!manifest) return;
  std::string once = write_profile_manifest(*manifest);
  auto reread = parse_profile_manifest(once);
  require(static_cast<bool>(reread));
  require(write_profile_manifest(*reread) == once);
}

// A refusal of the input, as JSON or as settings, ends the run quietly; a refusal of our own text
// aborts.
void settings(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return;
  auto s = read_settings(*v);
  if (!s) return;
  std::string once = json::to_file_text(settings_to_json(*s));
  auto again = json::parse(once);
  require(static_cast<bool>(again));
  auto reread = read_settings(*again);
  require(static_cast<bool>(reread));
  require(json::to_file_text(settings_to_json(*reread)) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a selector byte, size - 1 would wrap round to a huge length.
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The character '0' is 48 and 48 % 8 = 0, so a leading digit '0' to '7' reaches the case of that
  // number. Another modulus would send existing inputs to other readers.
  switch (data[0] % 8) {
    case 0: pack_index(text); break;
    case 1: cached_index(text); break;
    case 2: profile_manifest(text); break;
    case 3: settings(text); break;
    // From here on the result is dropped: a refusal and a success both pass.
    case 4: (void)parse_version_json(text); break;
    case 5: (void)parse_version_manifest(text); break;
    case 6: (void)parse_asset_index(text); break;
    case 7: (void)json::parse_as<RuntimeManifest>(text); break;
  }
  return 0;
}
