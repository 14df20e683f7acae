/*
 * Makes ZIP archives in memory in two ways and reads them back for comparison. zip_bytes lets
 * libzip write into a growing buffer source, while zip64_bytes lays out the records by hand, so
 * that even a tiny archive carries ZIP64 structures. write_zip puts the libzip form on disk,
 * read_zip loads an archive into the same entry type, and files_below lists what an unpacking
 * left. Failures of libzip become exceptions after its handles are released.
 */
#include "support/zip_fixture.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "common/files.h"

namespace arvolet::test {

namespace fs = std::filesystem;

std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip_source_buffer_create failed");
  // The archive takes over one reference to the buffer and drops it on close or discard; this
  // second one keeps the bytes alive until the final zip_source_free.
  zip_source_keep(buffer);  // read back after the archive is closed
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  auto fail = [&](const std::string& what) {
    // The reason is copied before the archive is discarded, since its text belongs to the archive.
    std::string why = archive ? zip_strerror(archive) : zip_error_strerror(&error);
    if (archive) zip_discard(archive);
    zip_source_free(buffer);
    zip_error_fini(&error);
    throw std::runtime_error(what + ": " + why);
  };
  if (archive == nullptr) fail("zip_open_from_source");
  for (const ZipEntry& entry : entries) {
    // The last argument 0 leaves the bytes with the caller: libzip reads them at zip_close, so
    // `entries` must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // zip_file_add takes the source over only when it succeeds.
      if (source) zip_source_free(source);
      fail("zip_file_add " + entry.name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             0);
    if (!entry.password.empty()) {
      const zip_uint16_t method = zip_encryption_method_supported(ZIP_EM_AES_256, 1) ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
      if (zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), method, entry.password.c_str()) != 0) {
        fail("zip_file_set_encryption " + entry.name);
      }
    }
  }
  if (zip_close(archive) != 0) fail("zip_close");
  // A successful zip_close has freed the handle; with null here, a later fail() does not discard
  // it again.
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

namespace {

// CRC-32 in its bit-reflected form, one bit at a time. The bracketed subtraction is a mask: all
// ones when the low bit is set, zero otherwise, so the polynomial is applied without a branch.
// Empty input gives 0, and "123456789" gives 0xCBF43926.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends `value` little-endian in `width` bytes.
void put_le(std::string& out, std::uint64_t value, int width) {
  // The lowest byte goes first: 0x0800 in two bytes becomes 00 08.
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string zip64_bytes(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& entry : entries) {
    // Taken before the local header is appended, because the central record must point at that
    // header's first byte.
    const std::uint64_t offset = out.size();
    const std::uint32_t crc = crc32_of(entry.content);
    put_le(out, 0x04034b50, 4);
    put_le(out, 45, 2);  // version needed: ZIP64
    put_le(out, 0x0800, 2);  // UTF-8 names
    put_le(out, 0, 2);  // stored
    put_le(out, 0, 2);
    put_le(out, 0x21, 2);  // 1980-01-01
    put_le(out, crc, 4);
    put_le(out, entry.content.size(), 4);
    put_le(out, entry.content.size(), 4);
    put_le(out, entry.name.size(), 2);
    put_le(out, 0, 2);
    out += entry.name;
    out += entry.content;

    put_le(central, 0x02014b50, 4);
    put_le(central, 45, 2);
    put_le(central, 45, 2);
    put_le(central, 0x0800, 2);
    put_le(central, 0, 2);
    put_le(central, 0, 2);
    put_le(central, 0x21, 2);
    put_le(central, crc, 4);
    // All ones in a 32-bit size or offset tells the reader to take the real value from the ZIP64
    // extra field.
    put_le(central, 0xFFFFFFFF, 4);
    put_le(central, 0xFFFFFFFF, 4);
    put_le(central, entry.name.size(), 2);
    // 28 is the 4-byte head of the extra field plus its 24 bytes of data.
    put_le(central, 28, 2);  // the ZIP64 extra field
    put_le(central, 0, 2);
    put_le(central, 0, 2);
    put_le(central, 0, 2);
    put_le(central, 0, 4);
    put_le(central, 0xFFFFFFFF, 4);
    central += entry.name;
    put_le(central, 0x0001, 2);
    // Three 8-byte values follow in fixed order: size, stored size, header offset. The first two
    // are equal because nothing is compressed.
    put_le(central, 24, 2);
    put_le(central, entry.content.size(), 8);
    put_le(central, entry.content.size(), 8);
    put_le(central, offset, 8);
  }
  const std::uint64_t central_offset = out.size();
  out += central;
  const std::uint64_t end64_offset = out.size();
  put_le(out, 0x06064b50, 4);
  // The record's size without its first 12 bytes: 2+2+4+4+8+8+8+8 = 44.
  put_le(out, 44, 8);
  put_le(out, 45, 2);
  put_le(out, 45, 2);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  put_le(out, entries.size(), 8);
  put_le(out, entries.size(), 8);
  put_le(out, central.size(), 8);
  put_le(out, central_offset, 8);
  put_le(out, 0x07064b50, 4);  // the ZIP64 end record's locator
  put_le(out, 0, 4);
  put_le(out, end64_offset, 8);
  put_le(out, 1, 4);
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 2);
  put_le(out, 0, 2);
  // The classic end record holds only overflow marks, which send the reader through the locator to
  // the ZIP64 end record.
  put_le(out, 0xFFFF, 2);
  put_le(out, 0xFFFF, 2);
  put_le(out, 0xFFFFFFFF, 4);
  put_le(out, 0xFFFFFFFF, 4);
  put_le(out, 0, 2);
  return out;
}

void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  // Built before the file is opened, so a refusal by libzip leaves an existing file untouched.
  const std::string bytes = zip_bytes(entries);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed here because the stream's destructor would swallow a write error.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<ZipEntry> read_zip(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path_utf8(path).c_str(), ZIP_RDONLY, &code);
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
  // With the error code, a missing root gives an empty list and no exception.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace arvolet::test
