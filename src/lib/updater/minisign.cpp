#include "lib/updater/minisign.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/files.h"
#include "common/text/base64.h"

namespace arvolet::updater {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of a text file: "\n" or "\r\n" ends a line; a last empty line is dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& pk, const std::uint8_t* sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), pk.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// BLAKE2b-512 of the file, read in pieces; none when it cannot be read.
Result<std::string> blake2b_of(const std::filesystem::path& file) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
    return Error::msg("BLAKE2b-512 недоступен в OpenSSL");
  auto read = read_in_pieces(file, [&](std::string_view piece) {
    EVP_DigestUpdate(ctx.get(), piece.data(), piece.size());
  });
  if (!read) return std::move(read).error().wrap("не удалось прочитать " + path_utf8(file));
  std::string digest(64, '\0');
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &n);
  return digest;
}

}  // namespace

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  // The id is a little-endian 64-bit number; minisign prints it with %PRIX64.
  std::uint64_t n = 0;
  for (std::size_t i = id.size(); i-- > 0;) n = n << 8 | id[i];
  char out[17];
  std::snprintf(out, sizeof out, "%llX", static_cast<unsigned long long>(n));
  return out;
}

Result<MinisignKey> parse_public_key(std::string_view text) {
  const Error bad = Error::msg("некорректный открытый ключ обновлений");
  std::string file(text);
  if (auto decoded = base64_decode(text); decoded && decoded->starts_with("untrusted comment:")) file = *decoded;
  std::vector<std::string_view> ls = lines(file);
  if (ls.empty() || ls.size() > 2) return bad;
  if (ls.size() == 2 && !ls[0].starts_with("untrusted comment:")) return bad;
  auto raw = base64_decode(ls.back());
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) return bad;
  MinisignKey key;
  copy_to(key.id, std::string_view(*raw).substr(2, 8));
  copy_to(key.public_key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  auto bad = [](std::string what) { return Error::msg("некорректная подпись: " + what); };
  std::string file(text);
  if (!text.starts_with("untrusted comment:"))
    if (auto decoded = base64_decode(text); decoded && decoded->starts_with("untrusted comment:")) file = *decoded;
  std::vector<std::string_view> ls = lines(file);
  if (ls.size() != 4) return bad("ожидались четыре строки");
  if (!ls[0].starts_with("untrusted comment:")) return bad("нет строки «untrusted comment:»");
  auto raw = base64_decode(ls[1]);
  if (!raw || raw->size() != 74) return bad("строка подписи не читается");
  MinisignSignature sig;
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  if (alg == "ED") {
    sig.prehashed = true;
  } else if (alg != "Ed") {
    return bad("неизвестный алгоритм подписи");
  }
  copy_to(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_to(sig.signature, std::string_view(*raw).substr(10, 64));
  if (!ls[2].starts_with(kTrustedPrefix)) return bad("нет строки «trusted comment:»");
  sig.trusted_comment = std::string(ls[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(ls[3]);
  if (!global || global->size() != 64) return bad("глобальная подпись не читается");
  copy_to(sig.global_signature, *global);
  return sig;
}

Result<void> verify_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file) {
  if (sig.key_id != key.id)
    return Error::msg("подпись сделана другим ключом (" + key_id_hex(sig.key_id) + ", ожидался " +
                      key_id_hex(key.id) + ")");
  std::string message;
  if (sig.prehashed) {
    auto digest = blake2b_of(file);
    if (!digest) return std::move(digest).error();
    message = std::move(*digest);
  } else {
    auto whole = read_file(file);
    if (!whole) return std::move(whole).error().wrap("не удалось прочитать " + path_utf8(file));
    message = std::move(*whole);
  }
  if (!ed25519_verify(key.public_key, sig.signature.data(), message))
    return Error::msg("подпись не подходит к файлу");
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (!ed25519_verify(key.public_key, sig.global_signature.data(), signed_comment))
    return Error::msg("доверенный комментарий подписи изменён");
  return ok();
}

}  // namespace arvolet::updater
