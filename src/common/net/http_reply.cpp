// Requests whose reply is read whole into memory, under the 64 MiB cap.
#include <curl/curl.h>

#include <cassert>

#include "common/net/http_client.h"
#include "common/net/http_pool.h"
#include "common/net/http_transfer.h"

namespace arvolet::net {

using namespace detail;

namespace {

struct SlistHolder {
  curl_slist* list = nullptr;
  SlistHolder() = default;
  SlistHolder(const SlistHolder&) = delete;
  SlistHolder& operator=(const SlistHolder&) = delete;
  ~SlistHolder() { curl_slist_free_all(list); }
  // A failed append leaves the old list untouched and still owned here, so it is freed with the
  // holder.
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

// Sends one request and collects the reply through the hooks that run_transfer calls. Failures
// before a final head fail the call and set `why`, when given; later ones land in reply.body, so
// the status and fields survive.
Result<HttpReply> HttpClient::send(const HttpRequest& request, SendFailure* why) const {
  assert(shared_ && "a client comes from build_http_client");
  const std::string& url = request.url;
  auto fail_other = [&](std::string message) -> Result<HttpReply> {
    if (why) *why = SendFailure::Other;
    return Error::msg(std::move(message)).wrap("не удалось отправить запрос " + url);
  };
  EasyHandle handle;
  SlistHolder headers;
  // No "Expect: 100-continue": it would hold larger bodies back for a second.
  bool built = headers.add("Accept: */*") && headers.add("Expect:");
  if (request.body) built = built && headers.add("Content-Type: " + request.content_type);
  for (const std::string& line : request.headers) built = built && headers.add(line);
  if (!handle.easy || !built) return fail_other(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  HttpReply reply;
  std::string body;
  GetHooks hooks;
  // An error returned here stops the transfer and is kept in t.hook_error.
  hooks.on_body = [&](std::string_view piece) { return append_capped(body, piece, url); };
  hooks.abort = request.abort;
  Transfer t;
  t.hooks = &hooks;
  t.fields = &reply.headers;
  RequestParts parts;
  parts.method = request.method == "GET" ? nullptr : request.method.c_str();
  parts.body = request.body ? &*request.body : nullptr;
  parts.headers = headers.list;
  parts.stream = request.stream;
  parts.time_limit = request.time_limit;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURLcode rc = run_transfer(*shared_, handle.easy, url, parts, t, error_buffer);
  // Tested before curl's code, which would only say that a callback aborted; the body's own error
  // goes out unwrapped.
  if (request.stream && request.stream->failure) {
    if (why) *why = SendFailure::Other;
    return std::move(*request.stream->failure);
  }

  // A 3xx that is not followed and has no body never reports its head, yet ends with CURLE_OK and
  // so still counts as a reply.
  if (rc == CURLE_OK || t.head_reported) {
    reply.status = response_code(handle.easy);
    // Comes first because curl's code for a refused piece is just a write error, while this names
    // the cause.
    if (t.hook_error) {
      reply.body = std::move(*t.hook_error);
    } else if (rc != CURLE_OK && t.aborted) {
      reply.body = aborted_error(url);
    } else if (rc != CURLE_OK) {
      reply.body = Error::msg(failure_message(t, rc, error_buffer, shared_->options));
    } else {
      reply.body = std::move(body);
    }
    return reply;
  }
  if (t.aborted) {
    if (why) *why = SendFailure::Other;
    return aborted_error(url);
  }
  // Must run before the test below: after too long a silence it changes rc from an aborted
  // callback to CURLE_OPERATION_TIMEDOUT, which then counts as unreachable.
  std::string message = failure_message(t, rc, error_buffer, shared_->options);
  if (is_transport_failure(rc)) {
    if (why) *why = SendFailure::Unreachable;
    return Error::msg("нет связи с " + url + ": сервер не отвечает");
  }
  return fail_other(std::move(message));
}

// Names were lower-cased on arrival and the comparison is exact, so pass "content-type", not
// "Content-Type". The first of repeated fields wins; the pointer lasts only as long as the stored
// field.
const std::string* HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

Result<void> append_capped(std::string& body, std::string_view piece, const std::string& url) {
  // Subtracting avoids overflow in a sum, and cannot wrap while body grows only through here. With
  // 60 MiB held, a 5 MiB piece is refused whole, as only 4 MiB remain.
  if (piece.size() > kMaxBodyInMemory - body.size()) return Error::msg("ответ сервера слишком большой: " + url);
  body.append(piece);
  return ok();
}

}  // namespace arvolet::net
