/*
 * Feeds a request body to curl from a caller's reader. set_request_extras installs on_read with
 * the body as its user data; on_read then advances `given` until it reaches `length`, and records
 * in `failure` why it stopped the request.
 */
#include "common/net/streamed_body.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

namespace arvolet::net {

namespace {

// Fills curl's buffer with as many pieces as fit: one piece a call would
// make a send and a turn of the poll loop per 4 KiB.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<StreamedBody*>(user);
  if (body.failure) return CURL_READFUNC_ABORT;
  const std::size_t room = size * count;
  std::size_t filled = 0;
  // Once all bytes are given the loop is skipped and 0 is returned, which curl takes as the end of
  // the body.
  while (filled < room && body.given < body.length) {
    std::size_t max = std::min(room - filled, kStreamPiece);
    Result<std::size_t> got = body.read(buffer + filled, max);
    if (!got) {
      body.failure = std::move(got).error();
      return CURL_READFUNC_ABORT;
    }
    // With length 10000 and 8192 given, 1808 remain, so a read of 4096 fails although it fits the
    // buffer.
    if (*got > max || *got > body.length - body.given) {
      body.failure = Error::msg("тело запроса длиннее заявленного");
      return CURL_READFUNC_ABORT;
    }
    if (*got == 0) {
      body.failure = Error::msg("тело запроса короче заявленного");
      return CURL_READFUNC_ABORT;
    }
    body.given += *got;
    filled += *got;
  }
  return filled;
}

}  // namespace

namespace detail {

int set_request_extras(void* handle, StreamedBody* body, std::optional<std::chrono::milliseconds> limit) {
  CURL* easy = static_cast<CURL*>(handle);
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  if (body) {
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body->length));
    set(CURLOPT_READFUNCTION, &on_read);
    set(CURLOPT_READDATA, static_cast<void*>(body));
  }
  // curl reads 0 as no limit, so a zero or negative limit becomes 1 ms.
  if (limit) set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, limit->count())));
  return rc;
}

}  // namespace detail

}  // namespace arvolet::net
