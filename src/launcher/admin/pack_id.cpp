#include "launcher/admin/pack_id.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <functional>
#include <random>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/ids.h"
#include "common/pack_path.h"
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
  // A device name ("con", "nul") makes no folder on Windows: it counts as taken.
  auto free = [&](const std::string& id) { return !in_use.contains(id) && !is_windows_device_name(id); };
  if (free(slug)) return slug;
  for (unsigned n = 2;; ++n) {
    std::string id = slug + "-" + std::to_string(n);
    if (free(id)) return id;
  }
}

namespace {

// Folders of ours beside the packs, each the prefix and its digits: a new
// pack's folder before it is moved to its id, and a pack's folder moved
// aside to be removed. A slug never starts with a dot, so no id this code
// picks can look like one.
constexpr std::string_view kStagePrefix = ".creating-";
constexpr std::string_view kRemovalPrefix = ".removing-";

std::function<void(std::string_view)>& step_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void step(std::string_view name) {
  if (const auto& hook = step_hook()) hook(name);
}

bool absent(const fs::path& path) {
  auto kind = platform::entry_kind(path);
  return kind && *kind == platform::EntryKind::Missing;
}

// Exactly a name unique_name makes. A pack copied by hand to ".creating-copy"
// passes validate_id and opens like any other, so a prefix alone is not ours.
bool is_aside_name(std::string_view name) {
  for (std::string_view prefix : {kStagePrefix, kRemovalPrefix}) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) return true;
  }
  return false;
}

fs::path unique_name(const fs::path& admin, std::string_view prefix) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return admin / utf8_path(std::string(prefix) + std::to_string(rng() % 1000000000));
}

// Held by every reservation and removal in every launcher, so none of them
// sees a folder change under it; a stage or removal folder that nobody holds
// it for is a killed one's.
Result<platform::FileLock> lock_ids(const fs::path& admin) {
  const fs::path path = admin / kIdsLock;
  auto lock = platform::try_lock_file(path, /*create=*/true);
  if (!lock) return std::move(lock).error();
  if (lock->has_value()) return std::move(**lock);
  step("waits");
  return platform::lock_file(path);
}

// Moves `dir` aside to a name of its own and removes it there: its id is
// free at once, and a removal stopped midway leaves only a removal folder.
// The caller holds the ids lock and no file inside open (Windows moves no
// folder with an open file in it).
Result<void> discard(const fs::path& admin, const fs::path& dir) {
  for (int attempt = 0;; ++attempt) {
    const fs::path aside = unique_name(admin, kRemovalPrefix);
    std::error_code ec = platform::rename_no_replace(dir, aside);
    if (ec == std::errc::file_exists && attempt < 8) continue;
    if (ec) return io_error(ec);
    step("moved aside");
    return platform::remove_tree(aside);
  }
}

// Removes `dir` when a reservation or a removal stopped in it, or a creation
// began in it and no longer runs: marked, without meta.json, the mark's lock
// free. True when it is gone. The caller holds the ids lock, so no other
// reservation or removal is under way.
bool clear_abandoned(const fs::path& admin, const fs::path& dir) {
  auto kind = platform::entry_kind(dir);
  if (!kind || *kind != platform::EntryKind::Folder) return false;
  if (is_aside_name(path_utf8(dir.filename()))) return platform::remove_tree(dir).has_value();
  const fs::path mark = dir / kCreatingMark;
  // A creation killed after it wrote meta.json made a pack all the same.
  if (absent(mark) || !absent(dir / "meta.json")) return false;
  auto lock = platform::try_lock_file(mark, /*create=*/false);
  if (!lock || !lock->has_value()) return false;  // running, or nothing to tell
  step("clearing");
  // The creation may have written meta.json between the look and the lock.
  if (!absent(dir / "meta.json")) return false;
  **lock = platform::FileLock();
  return discard(admin, dir).has_value();
}

// A folder for a new pack, holding only its mark, beside the packs: the
// pack's folder appears under its id with the mark already in it. The mark
// is not held open yet, so that the folder can be moved; the ids lock keeps
// every other launcher away meanwhile.
Result<fs::path> make_stage(const fs::path& admin) {
  for (int attempt = 0;; ++attempt) {
    const fs::path stage = unique_name(admin, kStagePrefix);
    std::error_code ec;
    if (!fs::create_directory(stage, ec)) {
      if (ec) return io_error(ec);
      if (attempt < 8) continue;
      return io_error(std::make_error_code(std::errc::file_exists));
    }
    step("stage made");
    if (!open_file(stage / kCreatingMark, OpenFor::CreatingNew)) {
      Error error = errno_error();
      (void)platform::remove_tree(stage);
      return error;
    }
    step("stage marked");
    return stage;
  }
}

}  // namespace

Result<ReservedPack> reserve_pack_id(const fs::path& data_dir, std::string_view title,
                                     const std::set<std::string>& published) {
  const fs::path admin = data_dir / "admin";
  std::error_code ec;
  fs::create_directories(admin, ec);
  if (ec) return io_error(ec);
  auto ids = lock_ids(admin);
  if (!ids) return std::move(ids).error();

  std::set<std::string> in_use = published;
  for (fs::directory_iterator it(admin, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (clear_abandoned(admin, it->path())) continue;
    in_use.insert(path_utf8(it->path().filename()));
  }
  if (ec) return io_error(ec);

  auto stage = make_stage(admin);
  if (!stage) return std::move(stage).error();
  for (;;) {
    std::string id = make_pack_id(title, in_use);
    const fs::path dir = admin / id;
    // Never over anything: a folder made by hand since the listing is a pack too.
    ec = platform::rename_no_replace(*stage, dir);
    if (ec == std::errc::file_exists) {
      in_use.insert(std::move(id));
      continue;
    }
    if (ec) {
      (void)platform::remove_tree(*stage);  // nothing but ours in it yet
      return io_error(ec);
    }
    step("in place");
    const fs::path mark = dir / kCreatingMark;
    auto lock = platform::try_lock_file(mark, /*create=*/false);
    if (!lock || !lock->has_value()) {
      Error error = lock ? Error::msg("файл " + path_utf8(mark) + " занят") : std::move(lock).error();
      (void)discard(admin, dir);
      return error;
    }
    return ReservedPack{std::move(id), dir, std::move(**lock)};
  }
}

void finish_reservation(ReservedPack& reserved) {
  reserved.creating = platform::FileLock();
  std::error_code ec;
  fs::remove(reserved.dir / kCreatingMark, ec);
}

Result<void> remove_reservation(ReservedPack& reserved) {
  const fs::path admin = reserved.dir.parent_path();
  // Without the ids lock the folder stays marked, for a later reservation.
  auto ids = lock_ids(admin);
  if (!ids) return std::move(ids).error();
  reserved.creating = platform::FileLock();
  step("let go");
  return discard(admin, reserved.dir);
}

void set_reservation_steps(std::function<void(std::string_view step)> hook) { step_hook() = std::move(hook); }

}  // namespace arvolet
