#include "common/text/base64.h"

#include <openssl/evp.h>

#include <algorithm>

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

}  // namespace arvolet
