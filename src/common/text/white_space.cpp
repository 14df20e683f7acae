#include "common/text/white_space.h"

namespace arvolet {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Every white-space code point is at most three bytes of UTF-8.
bool white_at_front(std::string_view s, std::size_t& len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return false;
  if (b(0) < 0x80) {
    len = 1;
    return is_unicode_white_space(b(0));
  }
  if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2 && (b(1) & 0xC0) == 0x80) {
    len = 2;
    return is_unicode_white_space(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  }
  if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    len = 3;
    return is_unicode_white_space(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
  }
  return false;
}

bool white_at_back(std::string_view s, std::size_t& len) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::size_t l = 0;
    if (white_at_front(s.substr(s.size() - n), l) && l == n) {
      len = n;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t len = 0;
  while (white_at_front(text, len)) text.remove_prefix(len);
  while (white_at_back(text, len)) text.remove_suffix(len);
  return text;
}

}  // namespace arvolet
