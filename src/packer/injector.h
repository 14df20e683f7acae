// The pack's authentication server in `packer build`: its address checked and
// normalised, one probe of the server, and the authlib-injector jar (the
// author's own, or the latest release, cached in `.packer-cache` and verified
// by SHA-256) stored as an ordinary content object of the pack.
//
// Everything here runs on the build's own thread and blocks it; requests are
// made one after another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "authoring/console.h"
#include "authoring/store.h"
#include "common/error.h"
#include "common/formats/pack_index.h"
#include "common/json/record.h"
#include "common/net/endpoints.h"
#include "common/net/http_client.h"
#include "packer/config.h"

namespace arvolet::packer {

// The release record of "/artifact/latest.json" on the injector host. Every
// key is required; other keys are ignored.
struct InjectorRelease {
  struct Checksums {
    std::string sha256;  // hexadecimal, any case
  };
  std::string version;
  std::string download_url;
  Checksums checksums;
};

Result<void> from_json(const json::Value& v, InjectorRelease::Checksums& out);
Result<void> from_json(const json::Value& v, InjectorRelease& out);

// The metadata URL: `endpoints.injector` + "/artifact/latest.json". Pure.
std::string injector_release_url(const net::Endpoints& endpoints);

// `url` without Unicode white space at its ends and with one final "/".
// Fails with "auth.url должен начинаться с http:// или https://" when the
// rest is empty or begins with neither (case-sensitive). Pure.
Result<std::string> normalize_auth_url(std::string_view url);

// One GET of `address` (the server's API root). Prints "authserver отвечает:
// «{name}»" on `console.out` when the answer is an object with the key
// `signaturePublickey`, the name being `meta.serverName` when that is a
// string, else "?". Any other answer, or none, is a warning line on
// `console.err`. Never fails.
void probe_auth_server(const net::HttpClient& http, const std::string& address, const Console& console);

// True when the file can be read whole and its SHA-256 in hexadecimal equals
// `expected` (same length, letters in any case). A missing or unreadable file
// is false.
bool sha256_matches(const std::filesystem::path& path, std::string_view expected);

// A file's SHA-1 (40 lowercase hex digits) and size.
struct Sha1Size {
  std::string sha1;
  std::uint64_t size = 0;
};

// The SHA-1 and the size of a file, or the first I/O error (the system's
// message alone).
Result<Sha1Size> file_sha1_size(const std::filesystem::path& path);

// The latest authlib-injector jar, in `<base>/.packer-cache` as
// "authlib-injector-{version}.jar": a cached jar whose SHA-256 matches the
// release is reused, otherwise `download_url` is downloaded (http(s) only)
// and checked; prints "authlib-injector {version}" on `console.out`. When the
// release cannot be fetched or read, falls back to the cache
// (cached_injector_fallback). Fails with "не удалось создать папку кэша
// {cache}" over the system's error when the cache folder cannot be made, "недопустимый адрес в ответе сервера: {url}" or
// "недопустимое имя в сборке: {version}" for a release that would make the
// jar come from disk or land outside the cache, download_file's error, or
// "контрольная сумма authlib-injector не совпала" (the fresh jar deleted).
Result<std::filesystem::path> fetch_injector(const net::HttpClient& http, const std::filesystem::path& base,
                                             const Console& console,
                                             const net::Endpoints& endpoints = net::endpoints());

// Offline road: the greatest file name in `cache` (byte order) that begins
// with "authlib-injector-" and ends with ".jar", used unchecked; a warning
// line on `console.err` says so. ".part" leftovers never qualify. Fails with
// "не удалось прочитать папку кэша {cache}" over the listing's error, or with "не удалось скачать authlib-injector ({}); укажи
// свой jar в auth.injector" over nothing, {} being `metadata_error`'s chain,
// when no file qualifies.
Result<std::filesystem::path> cached_injector_fallback(const std::filesystem::path& cache,
                                                       const Error& metadata_error, const Console& console);

// The index's `auth`: the normalised address and the jar (`auth.injector`
// below `base`, used unchecked, or fetch_injector's) stored in `out` under its
// SHA-1. Prints the section heading "\n== Авторизация: {address}" and warns on
// `console.err` when the address is plain http. Fails with the errors above,
// "нет {jar}" over the jar's I/O error, or store_object's error; the caller
// wraps them as "auth".
Result<AuthConfig> build_auth_config(const AuthPackerConfig& auth, const net::HttpClient& http,
                                     const std::filesystem::path& base, BuildOutput& out, const Console& console,
                                     const net::Endpoints& endpoints = net::endpoints());

}  // namespace arvolet::packer
