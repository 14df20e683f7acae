#include "launcher/admin/archive_kind.h"

#include <zip.h>

#include <memory>
#include <string>

namespace arvolet {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The archive read from `bytes`, which must outlive it; nullptr when libzip
// cannot read a central directory there.
std::unique_ptr<zip_t, ArchiveCloser> open_archive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (source && !archive) zip_source_free(source);  // the archive owns it once open
  zip_error_fini(&error);
  return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

// Opening an entry reads its local header and sets up decryption and
// decompression without reading any data yet.
bool entry_opens(zip_t* archive, zip_uint64_t index) {
  return std::unique_ptr<zip_file_t, EntryCloser>(zip_fopen_index(archive, index, 0)) != nullptr;
}

}  // namespace

std::optional<std::string_view> classify_archive(std::string_view bytes) {
  auto archive = open_archive(bytes);
  if (!archive) return std::nullopt;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  bool resource_pack = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr || !entry_opens(archive.get(), index)) continue;
    const std::string_view name = raw_name;
    const std::size_t first_end = name.find('/');
    const std::string_view first = name.substr(0, first_end);
    if (first == "shaders") return "shaderpacks";
    if (first_end == std::string_view::npos) {
      resource_pack = resource_pack || first == "pack.mcmeta";
      continue;
    }
    const std::string_view rest = name.substr(first_end + 1);
    const std::size_t second_end = rest.find('/');
    const std::string_view second = rest.substr(0, second_end);
    if (second == "shaders") return "shaderpacks";
    if (second_end == std::string_view::npos && second == "pack.mcmeta") resource_pack = true;
  }
  if (resource_pack) return "resourcepacks";
  return std::nullopt;
}

}  // namespace arvolet
