// The one HTTP client of a program, over libcurl. Copies are cheap and share
// one connection pool (connections, name lookups, TLS sessions) and one
// configuration; any thread may use any copy at the same time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace arvolet::net {

// The client's timings and trust. The defaults are the program's; tests
// shorten them (these are code-level seams, nothing the page can reach).
struct HttpOptions {
  // Name lookup, TCP connect and TLS handshake together.
  std::chrono::milliseconds connect_timeout{15'000};
  // Longest silence: for the response head counted from the request's start,
  // then between pieces of the body.
  std::chrono::milliseconds read_timeout{60'000};
  // Extra trusted roots (PEM) beside the built-in set; tests only.
  std::string extra_ca_pem;
  // The unit of the download retry pause (700 ms, 1400 ms, 2100 ms).
  std::chrono::milliseconds retry_pause{700};
};

// What a GET reports while it runs. All callbacks run on the calling thread.
struct GetHooks {
  // Once, when the final response head arrived (after redirects). An error
  // stops the request, which then fails with that error unchanged.
  std::function<Result<void>(long status)> on_head;
  // Once, right after on_head accepted the head: the body's length as it will
  // reach on_body, when the head gives it (a Content-Length without a
  // Content-Encoding); none otherwise.
  std::function<void(std::optional<std::uint64_t> length)> on_length;
  // For each piece of the body, gzip already decoded. An error stops the
  // request, which then fails with that error unchanged.
  std::function<Result<void>(std::string_view piece)> on_body;
  // When this flag is raised the request stops at once and fails.
  const std::atomic<bool>* abort = nullptr;
};

class HttpClient {
 public:
  // Sends a GET for an http(s) URL and streams the reply into `hooks`.
  // Fails with:
  //   "нет связи с {url}: сервер не отвечает" (no cause) when the connection
  //     could not be made (lookup, refusal, TLS, proxy) or time ran out
  //     before the head;
  //   "не удалось загрузить {url}" over the HTTP layer's error for any other
  //     failure before the head (bad URL, too many redirects, other scheme);
  //   the HTTP layer's error alone when the body breaks off;
  //   a hook's error unchanged.
  // Blocks the calling thread for the whole transfer.
  Result<void> get(const std::string& url, const GetHooks& hooks) const;

  // The options it was built with.
  const HttpOptions& options() const;

 private:
  friend Result<HttpClient> build_http_client(HttpOptions options);
  struct Shared;
  std::shared_ptr<const Shared> shared_;
};

// Builds the program's client: user agent "brakmoorarvolet/0.2.1", the
// timings above, redirects followed (at most 10), HTTP/1.1, gzip offered,
// "Accept: */*", pooled keep-alive connections (idle ones closed after 90 s,
// TCP keep-alive 15 s / 15 s), only http and https, the built-in root
// certificates. Fails with "не удалось создать HTTP-клиент" over the HTTP
// layer's error. Call once at start.
Result<HttpClient> build_http_client(HttpOptions options = {});

// The status as "404 Not Found": the number, a space and the standard reason
// phrase, or "<unknown status code>" for a number without one.
std::string status_text(long status);

}  // namespace arvolet::net
