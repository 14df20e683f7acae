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
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/net/streamed_body.h"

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
  // Asks only for the body from this byte on ("Range: bytes={n}-"), and for
  // it as stored, without gzip, so that the offset counts the document's own
  // bytes. The server may still answer with the whole body or refuse.
  std::optional<std::uint64_t> range_from;
  // When set, receives the final head's fields (names in lower case, in
  // order) before on_head runs.
  std::vector<std::pair<std::string, std::string>>* head_fields = nullptr;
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
  // The user's cancel flag: when raised the request stops within about
  // 100 ms, also while the server is silent, and fails with Cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// One request with its own method, headers and an in-memory body.
struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE
  std::string url;
  // Whole header lines, "Name: value".
  std::vector<std::string> headers;
  // Sent with `content_type` when present.
  std::optional<std::string> body;
  std::string content_type = "application/json";
  // Instead of `body`: a body streamed from its source (borrowed for the
  // request), sent without a Content-Type of its own.
  StreamedBody* stream = nullptr;
  // A limit on the whole exchange, besides the client's own; none by default.
  std::optional<std::chrono::milliseconds> time_limit{};
  // When this flag is raised the request stops within about 100 ms, also
  // while the server is silent.
  const std::atomic<bool>* abort = nullptr;
};

// A reply as it arrived: the final head, and the body read whole.
struct HttpReply {
  long status = 0;
  // The final head's fields in order, names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, or why it could not be read whole: the transfer broke off, or
  // it passed kMaxBodyInMemory.
  Result<std::string> body = std::string();

  // The first value of the field `name` (lower case), or nullptr.
  const std::string* header(std::string_view name) const;
};

// Why a request got no reply at all.
enum class SendFailure {
  // No connection, a time-out, or a break while the request was sent or the
  // reply's head was received.
  Unreachable,
  // The client could not use the request: a URL it cannot use, too many
  // redirects, a scheme other than http(s).
  Other,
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
  //   Cancelled when hooks.cancel was raised;
  //   a hook's error unchanged.
  // Blocks the calling thread for the whole transfer.
  Result<void> get(const std::string& url, const GetHooks& hooks) const;

  // Sends `request` and reads the whole reply, whatever its status. Fails only
  // when no head arrived: "нет связи с {url}: сервер не отвечает" (no cause)
  // for SendFailure::Unreachable, "не удалось отправить запрос {url}" over
  // the HTTP layer's error otherwise, "запрос {url} прерван" (no cause, Other)
  // when request.abort was raised; `why`, when given, is set to the kind.
  // A body that breaks off, is too large or is aborted is reported in
  // HttpReply::body.
  // A streamed body whose source failed ends the request with the source's
  // error unchanged. Blocks the calling thread for the whole transfer.
  Result<HttpReply> send(const HttpRequest& request, SendFailure* why = nullptr) const;

  // The options it was built with.
  const HttpOptions& options() const;

  // The pool and settings behind every copy; opaque outside the client.
  struct Shared;

 private:
  friend Result<HttpClient> build_http_client(HttpOptions options);
  std::shared_ptr<const Shared> shared_;
};

// Builds the program's client: user agent "brakmoorarvolet/0.2.1", the
// timings above, redirects followed (at most 10), HTTP/1.1, gzip offered,
// "Accept: */*", pooled keep-alive connections (idle ones closed after 90 s,
// TCP keep-alive 15 s / 15 s), only http and https, the built-in root
// certificates. Fails with "не удалось создать HTTP-клиент" over the HTTP
// layer's error. Call once at start.
Result<HttpClient> build_http_client(HttpOptions options = {});

// The most a reply read into memory may hold (64 MiB): a hostile server
// cannot make the launcher buffer more.
inline constexpr std::size_t kMaxBodyInMemory = std::size_t{64} << 20;

// Appends `piece` to `body`, or fails with "ответ сервера слишком большой:
// {url}" (no cause) when the body would pass kMaxBodyInMemory. Every reading
// of a reply into memory goes through it. Pure.
Result<void> append_capped(std::string& body, std::string_view piece, const std::string& url);

// The error of a reply with an unsuccessful status: "{url}: HTTP {status_text}",
// no cause. Pure.
Error status_error(const std::string& url, long status);

// The status as "404 Not Found": the number, a space and the standard reason
// phrase, or "<unknown status code>" for a number without one.
std::string status_text(long status);

}  // namespace arvolet::net
