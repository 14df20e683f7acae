#include "packer/injector.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "common/download/download.h"
#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/ids.h"
#include "common/net/fetch.h"
#include "common/text/unicode.h"
#include "common/text/white_space.h"

namespace arvolet::packer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJarPrefix = "authlib-injector-";
constexpr std::string_view kJarSuffix = ".jar";

// The lowercase hex SHA-256 of a file, or none when it cannot be read whole.
std::optional<std::string> sha256_file(const fs::path& path) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  auto read = read_in_pieces(path, [&](std::string_view piece) {
    EVP_DigestUpdate(ctx.get(), piece.data(), piece.size());
  });
  if (!read) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(len * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

Result<void> from_json(const json::Value& v, InjectorRelease::Checksums& out) {
  json::Record r(v, "struct Checksums");
  r.required("sha256", out.sha256);
  return r.finish();
}

Result<void> from_json(const json::Value& v, InjectorRelease& out) {
  json::Record r(v, "struct InjectorRelease");
  r.required("version", out.version).required("download_url", out.download_url).required("checksums", out.checksums);
  return r.finish();
}

std::string injector_release_url(const net::Endpoints& endpoints) { return endpoints.injector + "/artifact/latest.json"; }

Result<std::string> normalize_auth_url(std::string_view url) {
  std::string address(trim_white_space(url));
  if (!address.starts_with("http://") && !address.starts_with("https://")) {
    return Error::msg("auth.url должен начинаться с http:// или https://");
  }
  if (!address.ends_with('/')) address += '/';
  return address;
}

void probe_auth_server(const net::HttpClient& http, const std::string& address, const Console& console) {
  auto answer = net::get_json<json::Value>(http, address);
  if (!answer) {
    console.err << "  внимание: authserver недоступен (" << error_chain(answer.error())
                << "); игроки не смогут войти, пока он не заработает\n";
    return;
  }
  if (answer->kind() != json::Kind::Object || answer->find("signaturePublickey") == nullptr) {
    console.err << "  внимание: по адресу " << address << " отвечает что-то, но не authserver\n";
    return;
  }
  std::string name = "?";
  if (const json::Value* meta = answer->find("meta"); meta != nullptr && meta->kind() == json::Kind::Object) {
    if (const json::Value* server = meta->find("serverName"); server != nullptr && server->kind() == json::Kind::String) {
      name = server->as_string();
    }
  }
  console.out << "authserver отвечает: «" << name << "»\n";
}

bool sha256_matches(const fs::path& path, std::string_view expected) {
  auto actual = sha256_file(path);
  return actual && same_digest(*actual, expected);
}

Result<Sha1Size> file_sha1_size(const fs::path& path) {
  auto sha1 = sha1_file(path);
  if (!sha1) return std::move(sha1).error();
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return io_error(ec);
  return Sha1Size{std::move(*sha1), static_cast<std::uint64_t>(size)};
}

Result<fs::path> cached_injector_fallback(const fs::path& cache, const Error& metadata_error, const Console& console) {
  const auto unreadable = [&](const std::error_code& ec) {
    return io_error(ec).wrap("не удалось прочитать папку кэша " + path_utf8(cache));
  };
  std::error_code ec;
  fs::directory_iterator it(cache, ec);
  if (ec) return unreadable(ec);
  std::optional<fs::path> best;
  std::string best_name;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return unreadable(ec);
    std::string name = valid_utf8(path_utf8(it->path().filename()));
    // Only whole jars: a ".part" left by a broken download must never ship.
    if (!name.starts_with(kJarPrefix) || !name.ends_with(kJarSuffix)) continue;
    if (!best || name >= best_name) {
      best = it->path();
      best_name = std::move(name);
    }
  }
  if (ec) return unreadable(ec);
  if (!best) {
    return Error::msg("не удалось скачать authlib-injector (" + error_chain(metadata_error) +
                      "); укажи свой jar в auth.injector");
  }
  console.err << "  внимание: не удалось узнать последнюю версию authlib-injector (" << error_chain(metadata_error)
              << "); беру " << path_utf8(*best) << " из кэша без проверки\n";
  return *best;
}

Result<fs::path> fetch_injector(const net::HttpClient& http, const fs::path& base, const Console& console,
                                const net::Endpoints& endpoints) {
  fs::path cache = base / ".packer-cache";
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return io_error(ec).wrap("не удалось создать папку кэша " + path_utf8(cache));

  std::string url = injector_release_url(endpoints);
  auto bytes = net::fetch_bytes(http, url);
  if (!bytes) return cached_injector_fallback(cache, bytes.error(), console);
  auto release = json::parse_as<InjectorRelease>(*bytes);
  if (!release) return cached_injector_fallback(cache, std::move(release).error().wrap("некорректный JSON: " + url), console);

  // The version names a file in the cache, and the jar is shipped to every
  // player: neither may be steered by the reply to somewhere else.
  if (!validate_id(release->version)) return Error::msg("недопустимое имя в сборке: " + release->version);
  if (auto r = net::require_http_url(release->download_url); !r) return std::move(r).error();

  fs::path jar = cache / utf8_path(std::string(kJarPrefix) + release->version + std::string(kJarSuffix));
  if (!sha256_matches(jar, release->checksums.sha256)) {
    DownloadItem item{release->download_url, jar, std::nullopt, 0};
    if (auto r = download_file(http, item); !r) return std::move(r).error();
    if (!sha256_matches(jar, release->checksums.sha256)) {
      fs::remove(jar, ec);
      return Error::msg("контрольная сумма authlib-injector не совпала");
    }
  }
  console.out << "authlib-injector " << release->version << "\n";
  return jar;
}

Result<AuthConfig> build_auth_config(const AuthPackerConfig& auth, const net::HttpClient& http, const fs::path& base,
                                     BuildOutput& out, const Console& console, const net::Endpoints& endpoints) {
  auto address = normalize_auth_url(auth.url);
  if (!address) return std::move(address).error();
  console.out << "\n== Авторизация: " << *address << "\n";
  if (address->starts_with("http://")) {
    console.err << "  внимание: auth.url начинается с http:// — пароли и токены игроков пойдут по сети открытым текстом\n";
  }
  probe_auth_server(http, *address, console);

  fs::path jar;
  if (auth.injector) {
    jar = base / utf8_path(*auth.injector);
  } else {
    auto fetched = fetch_injector(http, base, console, endpoints);
    if (!fetched) return std::move(fetched).error();
    jar = std::move(*fetched);
  }
  auto info = file_sha1_size(jar);
  if (!info) return std::move(info).error().wrap("нет " + path_utf8(jar));
  auto object_url = store_object(out, jar, info->sha1, info->size);
  if (!object_url) return std::move(object_url).error();
  return AuthConfig{std::move(*address), FileRef{info->sha1, info->size, std::move(*object_url)}};
}

}  // namespace arvolet::packer
