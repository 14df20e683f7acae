// minisign public keys and signatures, verified with OpenSSL (Ed25519, and
// BLAKE2b-512 for the prehashed form).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace arvolet::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 is signed; "Ed": the file itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// A key id as minisign prints it ("minisign public key F027F02BBEF4D02"):
// upper-case hexadecimal without leading zeros. Pure; any thread.
std::string key_id_hex(const std::array<std::uint8_t, 8>& id);

// Reads a public key given as the Base64 text of a minisign public-key file
// (comment line, key line) or as the key line alone. Fails with
// "некорректный открытый ключ обновлений". Pure; any thread.
Result<MinisignKey> parse_public_key(std::string_view text);

// Reads the text of a signature file (or the Base64 of that text): untrusted
// comment, signature, trusted comment, global signature. Fails with
// "некорректная подпись: {what}". Pure; any thread.
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks that `sig` was made by `key` over `file` and that its trusted
// comment is the signed one. Fails with "подпись сделана другим ключом
// ({id}, ожидался {id})", "подпись не подходит к файлу", "доверенный
// комментарий подписи изменён", or "не удалось прочитать {path}" over the
// system's message. Reads the whole file; any thread.
Result<void> verify_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file);

}  // namespace arvolet::updater
