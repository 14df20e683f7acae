#include "launcher/launch/asset_layout.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "common/files.h"
#include "common/formats/asset_index.h"
#include "common/ids.h"
#include "common/pack_path.h"
#include "launcher/launch/staged_file.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

Result<void> copy_object(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return io_error(ec);
  errno = 0;
  FileHandle in = open_file(source, OpenFor::Reading);
  if (!in) return errno_error();
  Result<StagedFile> out = StagedFile::create(destination);
  if (!out) return std::move(out).error();
  std::array<char, 65536> block;
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
    if (n < block.size() && std::ferror(in.get())) return errno_error();
    if (n == 0) break;
    if (auto w = out->write({block.data(), n}); !w) return w;
  }
  return out->commit();
}

}  // namespace

fs::path virtual_assets_dir(const fs::path& data_dir, std::string_view index_id) {
  return data_dir / "assets" / "virtual" / utf8_path(index_id);
}

Result<void> lay_out_assets(const fs::path& data_dir, const fs::path& game_dir, std::string_view index_id) {
  fs::path assets = data_dir / "assets";
  Result<std::string> bytes = read_file(assets / "indexes" / utf8_path(std::string(index_id) + ".json"));
  if (!bytes) return std::move(bytes).error();
  Result<AssetIndex> index = parse_asset_index(*bytes);
  if (!index) return std::move(index).error();

  std::optional<fs::path> target;
  if (index->map_to_resources) {
    target = game_dir / "resources";
  } else if (index->is_virtual) {
    target = virtual_assets_dir(data_dir, index_id);
  }
  if (!target) return ok();

  for (const auto& [name, object] : index->objects) {
    if (!pack_path_allowed(name)) return Error::msg("недопустимый путь в сборке: " + name);
    fs::path destination = *target;
    for (std::string_view part : path_components(name)) destination /= utf8_path(part);
    auto there = platform::entry_kind(destination);
    if (!there) return std::move(there).error();
    if (*there != platform::EntryKind::Missing) continue;
    if (object.hash.size() < 2) continue;
    // The hash names the source file: it must not lead out of objects/.
    if (!is_sha1_hex(object.hash)) return Error::msg("недопустимое имя в сборке: " + object.hash);
    fs::path source = assets / "objects" / object.hash.substr(0, 2) / object.hash;
    if (auto r = copy_object(source, destination); !r) return r;
  }
  return ok();
}

}  // namespace arvolet
