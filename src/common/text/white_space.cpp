#include "common/text/white_space.h"

namespace arvolet {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The UTF-8 encodings of the white-space code points above U+007F. Comparing
// encodings, not decoded values, leaves overlong and other invalid forms alone.
constexpr std::string_view kWide[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
    "\u202F", "\u205F", "\u3000",
};

std::size_t white_at_front(std::string_view s) {
  if (s.empty()) return 0;
  if (static_cast<unsigned char>(s[0]) < 0x80) return is_unicode_white_space(static_cast<unsigned char>(s[0])) ? 1 : 0;
  for (std::string_view w : kWide)
    if (s.starts_with(w)) return w.size();
  return 0;
}

std::size_t white_at_back(std::string_view s) {
  if (s.empty()) return 0;
  if (static_cast<unsigned char>(s.back()) < 0x80) return is_unicode_white_space(static_cast<unsigned char>(s.back())) ? 1 : 0;
  for (std::string_view w : kWide)
    if (s.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_at_front(text)) text.remove_prefix(n);
  while (std::size_t n = white_at_back(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = white_at_front(text.substr(i));
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) out.push_back(text.substr(start, i - start));
    i += n;
    start = i;
  }
  if (i > start) out.push_back(text.substr(start, i - start));
  return out;
}

}  // namespace arvolet
