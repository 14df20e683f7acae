/*
 * Decides whether a location is remote or local and reads the whole document from there.
 * classify_source is the single place for that decision: fetch_bytes branches on it, and
 * require_http_url uses it to refuse what would be read from disk. resolve_url is the step before,
 * joining a relative pack location to its base.
 */
#include "common/net/fetch.h"

#include "common/files.h"
#include "common/runtime/pools.h"

namespace arvolet::net {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Absolute by Windows rules, on every platform: pack texts are the same
// everywhere, so the decision must not depend on where we run.
bool is_windows_absolute(std::string_view p) {
  // "C:/x" passes, but "C:x" does not, since it is relative to the drive's current directory.
  if (p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && is_separator(p[2])) return true;
  if (p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) return true;
  // UNC: two separators, a server name, a separator, a share name.
  if (p.size() < 2 || !is_separator(p[0]) || !is_separator(p[1])) return false;
  std::size_t server_end = 2;
  while (server_end < p.size() && !is_separator(p[server_end])) ++server_end;
  // Both names must be non-empty. In "//srv/a" the server ends at index 5 and the share starts at
  // 6, so it is absolute; "//srv" and "//srv/" are not.
  if (server_end == 2 || server_end + 1 >= p.size()) return false;
  return !is_separator(p[server_end + 1]);
}

}  // namespace

Result<void> require_http_url(std::string_view url) {
  if (classify_source(url).kind == Source::Kind::Remote) return ok();
  return Error::msg("недопустимый адрес в ответе сервера: " + std::string(url));
}

Source classify_source(std::string_view location) {
  if (location.starts_with("http://") || location.starts_with("https://")) {
    return {Source::Kind::Remote, std::string(location)};
  }
  if (!location.starts_with("file://")) return {Source::Kind::Local, std::string(location)};

  std::string_view rest = location.substr(7);
  // "file:///C:/x": the byte at index 9 is the drive's colon.
  if (rest.starts_with('/') && location.size() >= 10 && location[9] == ':') rest.remove_prefix(1);
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size();) {
    if (rest.substr(i, 3) == "%20") {
      path += ' ';
      i += 3;
    } else {
      path += rest[i++];
    }
  }
  return {Source::Kind::Local, std::move(path)};
}

Result<std::string> fetch_bytes(const HttpClient& client, const std::string& url, const std::atomic<bool>* abort) {
  Source source = classify_source(url);
  if (source.kind == Source::Kind::Local) {
    Result<std::string> bytes = rt::run_blocking([&] { return read_file(utf8_path(source.text)); });
    if (!bytes) return std::move(bytes).error().wrap("не удалось прочитать " + source.text);
    return bytes;
  }

  std::string body;
  GetHooks hooks;
  // Refusing the status at the head stops the request before the error page's body is collected.
  hooks.on_head = [&](long status) -> Result<void> {
    if (status < 200 || status > 299) return status_error(url, status);
    return ok();
  };
  hooks.on_body = [&](std::string_view piece) { return append_capped(body, piece, url); };
  hooks.abort = abort;
  Result<void> done = client.get(url, hooks);
  // A partly filled body is dropped here, so callers get either the whole document or an error.
  if (!done) return std::move(done).error();
  return body;
}

std::string resolve_url(std::string_view base, std::string_view url) {
  // A single leading separator does not count as absolute: "/mods/a.jar" is still appended to the
  // base. No separator is added between the two parts.
  if (url.find("://") != std::string_view::npos || is_windows_absolute(url)) return std::string(url);
  std::string out;
  out.reserve(base.size() + url.size());
  out += base;
  out += url;
  return out;
}

}  // namespace arvolet::net
