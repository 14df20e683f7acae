/*
 * Refills a version's natives folder from the jars of the libraries that apply to this machine.
 * The old folder is removed first, then each library that passes its rules and has an archive for
 * the natives key is opened, its entries are filtered by name, and the rest are unpacked through
 * staged files. Entry names are checked before a destination is built from them, and library paths
 * before they are joined to the data folder. The first error ends the whole run, leaving what was
 * already unpacked in place.
 */
#include "launcher/launch/natives.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "common/files.h"
#include "common/formats/rules.h"
#include "common/pack_path.h"
#include "launcher/launch/staged_file.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 8192;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The text belongs to the error object, so it is copied before zip_error_fini frees it.
std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The message lives in the archive, so this must run while the archive is still open.
Error zip_archive_error(zip_t* archive) { return Error::msg(zip_error_strerror(zip_get_error(archive))); }

// Discarding closes the archive without trying to write anything back, which suits one that is
// only read.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An entry must be closed before its archive: unpack_entry holds the entry, while its caller keeps
// the archive for the whole loop.
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Opens a jar: a file that cannot be opened or read is the system's error; a
// file that is there but no readable archive is a broken archive.
Result<Archive> open_archive(const fs::path& jar) {
  std::error_code ec;
  // Asking for the size first also reports a missing jar as the system's error, before libzip is
  // involved.
  std::uintmax_t size = fs::file_size(jar, ec);
  if (ec) return io_error(ec);
  auto broken = [&](std::string cause) {
    return Error::msg(std::move(cause)).wrap("битый архив нативок " + path_utf8(jar));
  };
  // An empty file would read as an archive without entries.
  if (size == 0) return broken(zip_code_text(ZIP_ER_NOZIP));
  // Opened by open_file rather than by libzip's own open, which on Windows
  // shares no delete access: a replace of the jar meanwhile must not fail.
  errno = 0;
  FileHandle file = open_file(jar, OpenFor::Reading);
  if (!file) return errno_error();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file.get(), 0, -1, &error);
  // From here the source closes the FILE, so the handle must let go or it would be closed twice.
  // If no source was made, the handle still closes it.
  if (source != nullptr) file.release();  // closed with the source
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive != nullptr) {
    zip_error_fini(&error);
    return Archive(archive);
  }
  // A failed open leaves the source with the caller; freeing it closes the file too.
  if (source != nullptr) zip_source_free(source);  // the archive owns it once open
  const int code = zip_error_code_zip(&error);
  std::string text = zip_error_strerror(&error);
  int system = zip_error_code_system(&error);
  zip_error_fini(&error);
  // These codes tell of the system or of memory, not of the jar's contents, so they are not
  // reported as a broken archive. Without a system code, libzip's own text is used.
  if (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ || code == ZIP_ER_MEMORY) {
    return Error::msg(system != 0 ? io_message(std::error_code(system, std::generic_category())) : text);
  }
  return broken(std::move(text));
}

// True for an entry that is passed over without an error: META-INF whatever the library excludes,
// the library's own prefixes, folder entries (their names end in a separator) and names that
// is_safe_entry_name refuses. Prefixes are compared as plain text, so "lib" also matches
// "library.dll".
bool skipped(std::string_view name, const Library& library) {
  if (name.starts_with("META-INF/")) return true;
  for (const std::string& prefix : library.extractExclude) {
    if (name.starts_with(prefix)) return true;
  }
  if (name.empty() || is_separator(name.back())) return true;
  return !is_safe_entry_name(name);
}

Result<void> unpack_entry(zip_t* archive, zip_uint64_t index, const fs::path& destination) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // libzip marks in `valid` which fields it filled in; the checks below trust a field only when
  // its bit is set.
  if (zip_stat_index(archive, index, 0, &stat) != 0) return zip_archive_error(archive);
  // Only stored and deflated entries count as readable, whatever else this
  // libzip was built to decode.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    return Error::msg(zip_code_text(ZIP_ER_ENCRNOTSUPP));
  }
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
    return Error::msg(zip_code_text(ZIP_ER_COMPNOTSUPP));
  }
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return zip_archive_error(archive);

  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return io_error(ec);
  Result<StagedFile> file = StagedFile::create(destination);
  if (!file) return std::move(file).error();
  std::array<char, kPiece> piece;
  for (;;) {
    // Zero is the end of the entry and a negative count a failed read, so commit is reached only
    // after the whole entry has been read and written.
    zip_int64_t n = zip_fread(entry.get(), piece.data(), piece.size());
    if (n < 0) return Error::msg(zip_file_strerror(entry.get()));
    if (n == 0) break;
    if (auto w = file->write({piece.data(), static_cast<std::size_t>(n)}); !w) return w;
  }
  return file->commit();
}

Result<void> unpack_jar(const fs::path& jar, const Library& library, const fs::path& folder) {
  Result<Archive> archive = open_archive(jar);
  if (!archive) return std::move(archive).error();
  zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive->get(), static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) return zip_archive_error(archive->get());
    std::string_view name = raw;
    if (skipped(name, library)) continue;
    fs::path destination = folder;
    // Adding the parts one by one gives the platform's separators. Normalizing then folds
    // "a/../b.dll" into "b.dll", so no folder "a" is created for it.
    for (std::string_view part : path_components(name)) destination /= utf8_path(part);
    if (auto r = unpack_entry(archive->get(), static_cast<zip_uint64_t>(i), destination.lexically_normal()); !r) {
      return r;
    }
  }
  return ok();
}

}  // namespace

fs::path natives_dir(const fs::path& data_dir, std::string_view version_id) {
  return data_dir / "versions" / utf8_path(version_id) / "natives";
}

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || is_separator(name.front())) return false;
  // A colon could name a drive or an alternate stream on Windows. The cast keeps UTF-8 bytes,
  // negative where char is signed, from counting as control characters.
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':') return false;
  }
  // Depth below the target folder after each part. "a/../b" goes 1, 0, 1 and passes; "a/../../b"
  // reaches -1 and is refused at once, even though later parts could climb back; "a/.." ends at 0,
  // the folder itself, and is refused too.
  int depth = 0;
  for (std::string_view part : path_components(name)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return depth > 0;
}

Result<fs::path> extract_natives(const fs::path& data_dir, const ProfileManifest& manifest,
                                 const platform::Machine& machine, std::string_view natives_key) {
  fs::path folder = natives_dir(data_dir, manifest.versionId);
  (void)platform::remove_tree(folder);  // what cannot go is overwritten below
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);

  for (const Library& library : manifest.libraries) {
    // No features are passed, so these rules are judged with an empty feature set, unlike those of
    // the launch arguments.
    if (!rules_allow(library.rules, {}, machine)) continue;
    auto it = library.natives.find(std::string(natives_key));
    // A library without an archive for this key has nothing to unpack here, which is no error.
    if (it == library.natives.end()) continue;
    const std::string& path = it->second.path;
    if (!pack_path_allowed(path)) return Error::msg("недопустимый путь в сборке: " + path);
    // Preferred separators: the archive's path is shown to the player.
    fs::path jar = (data_dir / "libraries" / utf8_path(path)).make_preferred();
    if (auto r = unpack_jar(jar, library, folder); !r) return std::move(r).error();
  }
  return folder;
}

}  // namespace arvolet
