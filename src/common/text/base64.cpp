#include "common/text/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>

namespace arvolet {

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int: encode in pieces of whole groups.
  constexpr std::size_t kPiece = 3 * (1 << 20);
  std::size_t in = 0, at = 0;
  while (in < bytes.size()) {
    std::size_t n = std::min(kPiece, bytes.size() - in);
    at += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                                   reinterpret_cast<const unsigned char*>(bytes.data() + in),
                                                   static_cast<int>(n)));
    in += n;
  }
  out.resize(at);
  return out;
}

namespace {

// The value of a symbol of the standard alphabet, or -1.
int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Our own decoder: OpenSSL's block decoder is lenient (blanks, line breaks,
// "=" inside, stray bits), and a text that two decoders read differently is
// one a hostile server can play with.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t symbols = text.size() - pad;
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    int v = symbol_value(text[i]);
    if (v < 0) return std::nullopt;  // "=" before the end included
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
    }
  }
  // The last group: two symbols give one byte (4 bits left over), three give
  // two (2 left over); the left-over bits must be zero.
  if (pad == 2) {
    if (bits & 0xF) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 4));
  } else if (pad == 1) {
    if (bits & 0x3) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return out;
}

}  // namespace arvolet
