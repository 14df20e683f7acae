// Byte-level pieces of the JSON reader (reader.cpp), apart so that each
// file stays short. Internal to common/json: not for other modules.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace arvolet::json::scan {

inline constexpr std::uint64_t k01 = 0x0101010101010101, k80 = 0x8080808080808080;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first byte at or after q that a string cannot take as it is: a quote,
// a backslash, a control character or the start of a multi-byte sequence.
// Eight bytes at a time; the lowest flagged byte of each mask is exact.
inline const char* scan_plain(const char* q, const char* end) {
  while (end - q >= 8) {
    std::uint64_t x;
    std::memcpy(&x, q, 8);
    std::uint64_t quote = x ^ (k01 * '"');
    std::uint64_t slash = x ^ (k01 * '\\');
    std::uint64_t hits = (x | ((x - k01 * 0x20) & ~x) | ((quote - k01) & ~quote) | ((slash - k01) & ~slash)) & k80;
    if (hits != 0) {
      if constexpr (std::endian::native == std::endian::little) return q + (__builtin_ctzll(hits) >> 3);
      break;
    }
    q += 8;
  }
  while (q != end) {
    auto c = static_cast<unsigned char>(*q);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++q;
  }
  return q;
}

// One well-formed UTF-8 sequence at q (lead byte >= 0x80): the byte after
// it, or `bad` set to the first byte that does not fit (overlongs,
// surrogates, beyond U+10FFFF, cut short).
inline const char* skip_utf8(const char* q, const char* end, const char*& bad) {
  auto c = static_cast<unsigned char>(*q);
  int more;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = q;
    return q;
  }
  ++q;
  for (int i = 0; i < more; ++i, ++q) {
    if (q == end) {
      bad = q;
      return q;
    }
    auto b = static_cast<unsigned char>(*q);
    if (b < lo || b > hi) {
      bad = q;
      return q;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return q;
}

// Four hex digits at q; `bad` set to the first that is not one.
inline std::uint32_t hex4(const char* q, const char* end, const char*& bad) {
  std::uint32_t cp = 0;
  for (int i = 0; i < 4; ++i, ++q) {
    if (q == end) {
      bad = q;
      return 0;
    }
    char c = *q;
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      bad = q;
      return 0;
    }
    cp = cp * 16 + d;
  }
  return cp;
}

inline void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether twenty decimal digits stay within 2^64 - 1.
inline bool fits_u64(const char* digits) {
  return std::string_view(digits, 20) <= std::string_view("18446744073709551615");
}

// A JSON number's value, rounded as strtod rounds it. False when it is too
// large for a double; one too small becomes zero of its sign, as strtod has it.
inline bool parse_double(const char* first, const char* last, double& out) {
  auto r = std::from_chars(first, last, out);
  if (r.ec == std::errc()) return true;
  // Out of range: too large or too small. The decimal order of the first
  // significant digit tells which.
  const char* q = first;
  bool negative = *q == '-';
  if (negative) ++q;
  // Digits before the point, or leading zeros after "0.".
  const char* int_start = q;
  while (q != last && is_digit(*q)) ++q;
  long long int_digits = q - int_start;
  long long order = 0;
  if (!(int_digits == 1 && *int_start == '0')) {
    order = int_digits - 1;
  } else {
    if (q != last && *q == '.') {
      ++q;
      long long zeros = 0;
      while (q != last && *q == '0') {
        ++zeros;
        ++q;
      }
      order = -(zeros + 1);
    }
  }
  while (q != last && *q != 'e' && *q != 'E') ++q;
  long long exponent = 0;
  if (q != last) {
    ++q;
    bool minus = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    for (; q != last; ++q) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*q - '0');
    }
    if (minus) exponent = -exponent;
  }
  if (order + exponent > 0) return false;
  out = negative ? -0.0 : 0.0;
  return true;
}

}  // namespace arvolet::json::scan
