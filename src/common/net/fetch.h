// Reaching a document by its location: an http(s) URL, a "file://" URL or a
// plain local path.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/record.h"
#include "common/net/http_client.h"

namespace arvolet::net {

// A location, told apart by classify_source.
struct Source {
  enum class Kind { Remote, Local };
  Kind kind;
  // Remote: the URL unchanged. Local: the file path (UTF-8).
  std::string text;
};

// "http://" or "https://" (case-sensitive) → Remote, unchanged. "file://" →
// Local: the rest, with a leading "/" dropped before a drive letter
// ("file:///C:/x" → "C:/x") and every "%20" turned into a space. Anything
// else → Local, unchanged. Pure.
Source classify_source(std::string_view location);

// Refuses a location taken from a server's reply that is not an http(s) URL
// (classify_source gives Local): such a reply must never make us read local
// files. Fails with "недопустимый адрес в ответе сервера: {url}", no cause.
// Pure; any thread.
Result<void> require_http_url(std::string_view url);

// The whole document at `url`. Fails with "не удалось прочитать {path}" over
// the I/O error for a local file, and for a remote one with the errors of
// HttpClient::get or "{url}: HTTP {status_text}" (no cause) for a status
// outside 200..299, and "ответ сервера слишком большой: {url}" past
// kMaxBodyInMemory. A remote fetch stops when `abort` (when given) is raised,
// failing with "запрос {url} прерван". A local file is read on the blocking
// pool; a remote one on the calling thread, which it blocks.
Result<std::string> fetch_bytes(const HttpClient& client, const std::string& url,
                                const std::atomic<bool>* abort = nullptr);

// fetch_bytes, then the bytes read as one JSON document of type T (json::Value
// for untyped JSON). A reading error becomes "некорректный JSON: {url}" over
// the reader's message; fetch errors pass unchanged. Blocks like fetch_bytes.
template <class T>
Result<T> get_json(const HttpClient& client, const std::string& url, const std::atomic<bool>* abort = nullptr) {
  auto bytes = fetch_bytes(client, url, abort);
  if (!bytes) return std::move(bytes).error();
  auto value = json::parse_as<T>(*bytes);
  if (!value) return std::move(value).error().wrap("некорректный JSON: " + url);
  return value;
}

// A pack location made full: `url` unchanged when it holds "://" or is an
// absolute Windows path (drive letter, ":" and a separator; a UNC path;
// "\\?\" or "\\.\"), else `base` followed directly by `url`. Pure.
std::string resolve_url(std::string_view base, std::string_view url);

}  // namespace arvolet::net
