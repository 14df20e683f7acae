// Token protection on Linux: AES-256-GCM under a per-user key file.

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "common/files.h"
#include "common/text/base64.h"
#include "platform/platform.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32, kIvSize = 12, kTagSize = 16;

Result<fs::path> key_path() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    return Error::msg("не найдена домашняя папка пользователя (HOME не задан)");
  }
  return base / kAppIdentifier / "token.key";
}

std::mutex key_mutex;

// What the player can do about a key that is there but unusable: only its
// removal lets a new one be made (the tokens it protected go with it).
constexpr const char* kRemedy = "удали его, и при следующем входе лаунчер создаст новый";

Result<std::string> read_key(const fs::path& path) {
  const std::string shown = path_utf8(path);
  auto existing = read_file(path);
  if (!existing) {
    return std::move(existing).error().wrap("не удалось прочитать ключ защиты токенов " + shown);
  }
  if (existing->size() != kKeySize) {
    return Error::msg("ключ защиты токенов " + shown + " повреждён (не 32 байта): " + kRemedy);
  }
  return existing;
}

// The key, made and stored on first use when `create` is set. Only a key file
// that does not exist is made anew: replacing one that merely failed to read
// would lose every stored token.
Result<std::string> user_key(bool create) {
  std::lock_guard lock(key_mutex);
  auto path = key_path();
  if (!path) return std::move(path).error();
  std::error_code ec;
  bool exists = fs::exists(fs::symlink_status(*path, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) return io_error(ec);
  if (exists) return read_key(*path);
  if (!create) return Error::msg("нет ключа защиты токенов " + path_utf8(*path));
  ec.clear();
  fs::create_directories(path->parent_path(), ec);
  if (ec) return io_error(ec);
  fs::permissions(path->parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
  std::string key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
    return Error::msg("не удалось создать ключ защиты токенов");
  // Written aside, then linked into place: link() never replaces, so of two
  // processes making a key at once, both end up with the first one's.
  fs::path fresh = *path;
  fresh += ".new-" + std::to_string(::getpid());
  if (auto w = write_file_atomic(fresh, key, FileAccess::OwnerOnly); !w) return std::move(w).error();
  int linked = ::link(fresh.c_str(), path->c_str());
  int link_errno = errno;
  fs::remove(fresh, ec);
  if (linked == 0) return key;
  if (link_errno == EEXIST) return read_key(*path);
  return Error::msg(io_message(std::error_code(link_errno, std::generic_category())));
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

Result<std::string> protect_secret(std::string_view secret) {
  auto key = user_key(true);
  if (!key) return std::move(key).error();
  std::string blob(kIvSize + secret.size() + kTagSize, '\0');
  auto* iv = reinterpret_cast<unsigned char*>(blob.data());
  auto* body = iv + kIvSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  bool good = ctx && RAND_bytes(iv, kIvSize) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key->data()), iv) == 1 &&
              EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(secret.data()),
                                static_cast<int>(secret.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + secret.size()) == 1;
  if (!good) return Error::msg("не удалось защитить токен");
  return std::string(kProtectedPrefix) + base64_encode(blob);
}

Result<std::string> unprotect_secret(std::string_view text) {
  if (!text.starts_with(kProtectedPrefix)) return Error::msg("токен не защищён");
  auto blob = base64_decode(text.substr(kProtectedPrefix.size()));
  if (!blob || blob->size() < kIvSize + kTagSize) return Error::msg("защищённый токен повреждён");
  auto key = user_key(false);
  if (!key) return std::move(key).error();
  const auto* iv = reinterpret_cast<const unsigned char*>(blob->data());
  const auto* body = iv + kIvSize;
  std::size_t body_size = blob->size() - kIvSize - kTagSize;
  std::string out(body_size, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  bool good = ctx &&
              EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key->data()), iv) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, body,
                                static_cast<int>(body_size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                                  const_cast<unsigned char*>(body + body_size)) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
  if (!good) {
    auto path = key_path();
    return Error::msg("не удалось расшифровать токен: он защищён другим ключом, чем " +
                      (path ? path_utf8(*path) : std::string("ключ этого пользователя")));
  }
  return out;
}

}  // namespace arvolet::platform
