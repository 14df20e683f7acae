#include "support/zip_fixture.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace arvolet::test {

namespace fs = std::filesystem;

std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip_source_buffer_create failed");
  zip_source_keep(buffer);  // read back after the archive is closed
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  auto fail = [&](const std::string& what) {
    std::string why = archive ? zip_strerror(archive) : zip_error_strerror(&error);
    if (archive) zip_discard(archive);
    zip_source_free(buffer);
    zip_error_fini(&error);
    throw std::runtime_error(what + ": " + why);
  };
  if (archive == nullptr) fail("zip_open_from_source");
  for (const ZipEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      fail("zip_file_add " + entry.name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             0);
  }
  if (zip_close(archive) != 0) fail("zip_close");
  archive = nullptr;
  std::string out;
  if (zip_source_open(buffer) != 0) fail("zip_source_open");
  char chunk[65536];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  const std::string bytes = zip_bytes(entries);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<ZipEntry> read_zip(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) throw std::runtime_error("cannot open " + path.string());
  std::vector<ZipEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_file_t* file = zip_stat_index(archive, index, 0, &st) == 0 ? zip_fopen_index(archive, index, 0) : nullptr;
    if (file == nullptr) {
      zip_discard(archive);
      throw std::runtime_error("cannot read entry " + std::to_string(i) + " of " + path.string());
    }
    ZipEntry entry{st.name, std::string(static_cast<std::size_t>(st.size), '\0')};
    zip_int64_t got = zip_fread(file, entry.content.data(), st.size);
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(st.size)) {
      zip_discard(archive);
      throw std::runtime_error("short read of " + entry.name + " in " + path.string());
    }
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace arvolet::test
