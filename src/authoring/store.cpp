#include "authoring/store.h"

#include <system_error>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

// An object file that may be trusted without reading it: a regular file (or
// a link to one) of the expected size. Anything else is copied again.
bool trusted_target(const fs::path& target, std::uint64_t size) {
  std::error_code ec;
  fs::file_status st = fs::status(target, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  std::uintmax_t have = fs::file_size(target, ec);
  return !ec && have == size;
}

// "<sha1>.part", the one name that copies of earlier versions shared, once
// no copy holds it: a leftover of a killed one.
void drop_abandoned_part(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  auto kind = platform::entry_kind(part);
  if (!kind || *kind != platform::EntryKind::File || !platform::temporary_abandoned(part)) return;
  std::error_code ec;
  fs::remove(part, ec);
}

}  // namespace

std::string object_url(std::string_view sha1) {
  std::string url = "objects/";
  url += sha1.substr(0, 2);
  url += '/';
  url += sha1;
  return url;
}

std::string register_object(BuildOutput& output, const fs::path& source, const std::string& sha1,
                            std::uint64_t size) {
  if (output.objects.try_emplace(sha1, StoredObject{source, size}).second) output.total_bytes += size;
  return object_url(sha1);
}

Result<std::uint64_t> place_object(const fs::path& objects_dir, const fs::path& source, const std::string& sha1,
                                   std::uint64_t size) {
  fs::path folder = objects_dir / utf8_path(sha1.substr(0, 2));
  fs::path target = folder / utf8_path(sha1);
  if (trusted_target(target, size)) return 0;

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  drop_abandoned_part(target);
  auto fail = [&](Error cause) { return std::move(cause).wrap("не удалось скопировать " + path_utf8(source)); };
  // The real name only ever holds a whole copy, and the copy's temporary
  // name is its own: another build of the same object, or a copy killed
  // midway, never writes into the bytes this one checks and renames.
  auto pending = PendingFile::create(target);
  if (!pending) return fail(std::move(pending).error());
  // The caller hashed the source earlier: a file rewritten since (options
  // written by a running game) must not be published under the old SHA-1,
  // and the bytes are hashed as they pass rather than read twice.
  Sha1 copied_sha1;
  auto copied = copy_into(source, pending->stream(), [&](std::string_view piece) { copied_sha1.update(piece); });
  if (!copied) return fail(std::move(copied).error());
  if (*copied != size) {
    return fail(Error::msg("файл изменился после подсчёта контрольной суммы: ожидалось " + std::to_string(size) +
                           " байт, скопировано " + std::to_string(*copied)));
  }
  if (std::string have = copied_sha1.finish_hex(); !same_digest(have, sha1)) {
    return fail(Error::msg("файл изменился после подсчёта контрольной суммы: ожидался SHA-1 " + sha1 +
                           ", у скопированного " + have));
  }
  if (auto placed = pending->commit(/*sync=*/false); !placed) return fail(std::move(placed).error());
  return size;
}

Result<std::string> store_object(BuildOutput& output, const fs::path& source, const std::string& sha1,
                                 std::uint64_t size) {
  std::string url = register_object(output, source, sha1, size);
  if (!output.objects_dir) return url;
  auto placed = place_object(*output.objects_dir, source, sha1, size);
  if (!placed) return std::move(placed).error();
  output.new_bytes += *placed;
  return url;
}

std::string relative_slash_path(const fs::path& base, const fs::path& path) {
  auto b = base.begin(), be = base.end();
  auto p = path.begin(), pe = path.end();
  // A trailing separator of `base` shows up as a last empty component.
  while (b != be && p != pe && *b == *p) ++b, ++p;
  bool under = b == be || (std::next(b) == be && b->empty());
  std::string out;
  auto append_from = [&](fs::path::const_iterator it, fs::path::const_iterator end) {
    for (; it != end; ++it) {
      if (it->empty()) continue;
      if (it->has_root_directory() && !it->has_filename()) continue;  // the root "/"
      if (!out.empty()) out += '/';
      out += path_utf8(*it);
    }
  };
  if (under) {
    append_from(p, pe);
  } else {
    append_from(path.begin(), pe);
  }
  return out;
}

}  // namespace arvolet
