#include "launcher/admin/pack_id.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/text/unicode.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSlug = 32;

// The Latin text of a lower-case Cyrillic letter, or nullptr for any other
// character. "ъ" and "ь" give "".
const char* transliterated(char32_t c) {
  // а … я are U+0430 … U+044F in alphabet order, without ё.
  static constexpr const char* kLetters[32] = {
      "a", "b", "v", "g", "d",  "e",  "zh", "z",   "i", "y", "k", "l", "m",  "n",  "o",  "p",
      "r", "s", "t", "u", "f",  "h",  "ts", "ch",  "sh", "sch", "", "y", "", "e", "yu", "ya",
  };
  if (c >= U'а' && c <= U'я') return kLetters[c - U'а'];
  if (c == U'ё') return "e";
  return nullptr;
}

bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

std::string slug_of(std::string_view title) {
  const std::string lower = unicode_lower(title);  // valid UTF-8 from here on
  std::string slug;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const auto cp = static_cast<char32_t>(c);
    if (is_ascii_alnum(cp)) {
      slug += static_cast<char>(cp);
    } else if (const char* latin = transliterated(cp)) {
      slug += latin;
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
  const std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "pack";
  slug.erase(0, first);
  if (slug.size() > kMaxSlug) slug.resize(kMaxSlug);
  slug.erase(slug.find_last_not_of('-') + 1);
  return slug;
}

}  // namespace

std::string make_pack_id(std::string_view title, const std::set<std::string>& in_use) {
  const std::string slug = slug_of(title);
  if (!in_use.contains(slug)) return slug;
  for (unsigned n = 2;; ++n) {
    std::string id = slug + "-" + std::to_string(n);
    if (!in_use.contains(id)) return id;
  }
}

namespace {

bool absent(const fs::path& path) {
  auto kind = platform::entry_kind(path);
  return kind && *kind == platform::EntryKind::Missing;
}

// Removals of marked folders, one at a time in this process: else a removal
// could open a mark that another one is deleting, take its lock once let go
// and act on a newer folder made under the same name meanwhile.
std::mutex& removal_lock() {
  static std::mutex lock;
  return lock;
}

// Everything in `dir` but the mark, then (the lock let go) the mark and the
// folder itself. The caller holds removal_lock().
Result<void> remove_marked(const fs::path& dir, platform::FileLock lock) {
  const fs::path mark = dir / kCreatingMark;
  std::error_code ec;
  std::vector<fs::path> items;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename() != mark.filename()) items.push_back(it->path());
  }
  if (ec) return io_error(ec);
  for (const fs::path& item : items) {
    if (auto removed = platform::remove_tree(item); !removed) return removed;
  }
  lock = platform::FileLock();  // Windows deletes no file that is still open
  fs::remove(mark, ec);
  if (ec) return io_error(ec);
  fs::remove(dir, ec);
  if (ec) return io_error(ec);
  return ok();
}

// Removes `dir` when a creation began in it and no longer runs: marked,
// without meta.json, the mark's lock free. True when it is gone.
bool clear_abandoned(const fs::path& dir) {
  auto kind = platform::entry_kind(dir);
  if (!kind || *kind != platform::EntryKind::Folder) return false;
  const fs::path mark = dir / kCreatingMark;
  // A creation killed after it wrote meta.json made a pack all the same.
  if (absent(mark) || !absent(dir / "meta.json")) return false;
  std::lock_guard guard(removal_lock());
  auto lock = platform::try_lock_file(mark, /*create=*/false);
  if (!lock || !lock->has_value()) return false;  // running, or nothing to tell
  // The creation may have written meta.json between the look and the lock.
  if (!absent(dir / "meta.json")) return false;
  return remove_marked(dir, std::move(**lock)).has_value();
}

// The mark appears under its name already locked, so no reservation ever
// takes a running creation for an abandoned one.
Result<platform::FileLock> mark_creating(const fs::path& dir) {
  fs::path part = dir / kCreatingMark;
  part += ".part";
  auto lock = platform::try_lock_file(part, /*create=*/true);
  if (!lock) return std::move(lock).error();
  if (!lock->has_value()) return Error::msg("файл " + path_utf8(part) + " занят");
  std::error_code ec;
  fs::rename(part, dir / kCreatingMark, ec);
  if (ec) return io_error(ec);
  return std::move(**lock);
}

}  // namespace

Result<ReservedPack> reserve_pack_id(const fs::path& data_dir, std::string_view title,
                                     const std::set<std::string>& published) {
  const fs::path admin = data_dir / "admin";
  std::error_code ec;
  fs::create_directories(admin, ec);
  if (ec) return io_error(ec);

  std::set<std::string> in_use = published;
  for (fs::directory_iterator it(admin, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (clear_abandoned(it->path())) continue;
    in_use.insert(path_utf8(it->path().filename()));
  }
  if (ec) return io_error(ec);

  for (;;) {
    std::string id = make_pack_id(title, in_use);
    const fs::path dir = admin / id;
    // Only a folder made here may be removed again when the creation fails.
    if (fs::create_directory(dir, ec)) {
      auto marked = mark_creating(dir);
      if (!marked) {
        (void)platform::remove_tree(dir);  // nothing but ours in it yet
        return std::move(marked).error();
      }
      return ReservedPack{std::move(id), dir, std::move(*marked)};
    }
    if (ec && ec != std::errc::file_exists) return io_error(ec);
    in_use.insert(std::move(id));
  }
}

void finish_reservation(ReservedPack& reserved) {
  reserved.creating = platform::FileLock();
  std::error_code ec;
  fs::remove(reserved.dir / kCreatingMark, ec);
}

Result<void> remove_reservation(ReservedPack& reserved) {
  std::lock_guard guard(removal_lock());
  return remove_marked(reserved.dir, std::move(reserved.creating));
}

}  // namespace arvolet
