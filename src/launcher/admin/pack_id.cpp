#include "launcher/admin/pack_id.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <system_error>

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

Result<ReservedPack> reserve_pack_id(const fs::path& data_dir, std::string_view title,
                                     const std::set<std::string>& published) {
  const fs::path admin = data_dir / "admin";
  std::error_code ec;
  fs::create_directories(admin, ec);
  if (ec) return Error::msg(io_message(ec));

  std::set<std::string> in_use = published;
  for (fs::directory_iterator it(admin, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    in_use.insert(path_utf8(it->path().filename()));
  }
  if (ec) return Error::msg(io_message(ec));

  for (;;) {
    std::string id = make_pack_id(title, in_use);
    const fs::path dir = admin / id;
    // Only a folder made here may be removed again when the creation fails.
    if (fs::create_directory(dir, ec)) return ReservedPack{std::move(id), dir};
    if (ec && ec != std::errc::file_exists) return Error::msg(io_message(ec));
    in_use.insert(std::move(id));
  }
}

}  // namespace arvolet
