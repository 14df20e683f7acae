#include "support/minisign_cli.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/text/base64.h"
#include "support/temp_dir.h"

namespace arvolet::test {

namespace {

// A key's secret file here: its 8-byte id, then the 32-byte Ed25519 seed.
// Only minisign_sign below reads it.
constexpr std::size_t kIdSize = 8, kSeedSize = 32;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key key_of(const std::string& seed) {
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(seed.data()), seed.size()));
  if (!key) throw std::runtime_error("minisign: no Ed25519 key");
  return key;
}

std::string ed25519(const Key& key, const std::string& message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string sig(64, '\0');
  std::size_t size = sig.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    throw std::runtime_error("minisign: signing failed");
  return sig;
}

std::string blake2b512(const std::string& bytes) {
  std::string out(64, '\0');
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &size, EVP_blake2b512(),
                 nullptr) != 1)
    throw std::runtime_error("minisign: BLAKE2b-512 failed");
  return out;
}

void put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("minisign: cannot write " + path.string());
}

std::string hex_id(const std::string& id) {
  // minisign prints the little-endian id as one number, with no leading zero.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = id.size(); i-- > 0;) {
    auto b = static_cast<unsigned char>(id[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  const std::size_t first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

// The public half of an id and seed: its key line and the file minisign writes.
void fill_public(MinisignPair& pair, const std::string& id, const std::string& seed) {
  Key key = key_of(seed);
  std::string pk(32, '\0');
  std::size_t size = pk.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pk.data()), &size) != 1)
    throw std::runtime_error("minisign: no public key");
  pair.public_line = base64_encode("Ed" + id + pk);
  pair.public_file = "untrusted comment: minisign public key " + hex_id(id) + "\n" + pair.public_line + "\n";
}

}  // namespace

MinisignPair minisign_keygen(const std::filesystem::path& dir, const std::string& name) {
  std::string secret(kIdSize + kSeedSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), static_cast<int>(secret.size())) != 1)
    throw std::runtime_error("minisign: no random bytes");
  MinisignPair pair;
  fill_public(pair, secret.substr(0, kIdSize), secret.substr(kIdSize));
  pair.secret = dir / (name + ".key");
  put(dir / (name + ".pub"), pair.public_file);
  put(pair.secret, secret);
  return pair;
}

// The id and seed of a secret key file: ours, or one minisign made without a
// password (its second line, in base64: algorithm, no key derivation, the
// checksum's algorithm, salt and limits, then the id and the 64-byte secret,
// whose first half is the seed).
namespace {
std::string key_of_file(const std::filesystem::path& secret) {
  std::string bytes = read_file(secret);
  if (bytes.size() == kIdSize + kSeedSize) return bytes;
  const std::size_t line = bytes.find('\n');
  if (!bytes.starts_with("untrusted comment:") || line == std::string::npos)
    throw std::runtime_error("minisign: not a key of ours");
  std::string text = bytes.substr(line + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  constexpr std::size_t kIdAt = 2 + 2 + 2 + 32 + 8 + 8;
  const std::optional<std::string> raw = base64_decode(text);
  if (!raw || raw->size() < kIdAt + kIdSize + kSeedSize || raw->compare(2, 2, std::string(2, '\0')) != 0)
    throw std::runtime_error("minisign: not an unencrypted minisign key");
  return raw->substr(kIdAt, kIdSize + kSeedSize);
}
}  // namespace

MinisignPair minisign_public_of(const std::filesystem::path& secret) {
  const std::string key_bytes = key_of_file(secret);
  MinisignPair pair;
  fill_public(pair, key_bytes.substr(0, kIdSize), key_bytes.substr(kIdSize));
  pair.secret = secret;
  return pair;
}

std::string minisign_sign(const std::filesystem::path& secret, const std::filesystem::path& file,
                          const std::string& trusted_comment, bool legacy) {
  const std::string key_bytes = key_of_file(secret);
  const std::string id = key_bytes.substr(0, kIdSize);
  Key key = key_of(key_bytes.substr(kIdSize));
  const std::string content = read_file(file);
  const std::string sig = ed25519(key, legacy ? content : blake2b512(content));
  const std::string global = ed25519(key, sig + trusted_comment);
  std::string text = "untrusted comment: signature from minisign secret key\n" +
                     base64_encode(std::string(legacy ? "Ed" : "ED") + id + sig) +
                     "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
  std::filesystem::path sig_path = file;
  sig_path += ".minisig";
  put(sig_path, text);
  return text;
}

}  // namespace arvolet::test
