// Inside the HTTP client (no other module includes this): one transfer's
// settings, the callbacks curl runs while it moves (head, body, progress with
// the abort and cancel flags and the silence clock), and how its failures
// read.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/net/http_client.h"

namespace arvolet::net::detail {

using Clock = std::chrono::steady_clock;

// What one get() learns while curl runs its callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const GetHooks* hooks = nullptr;
  std::chrono::milliseconds read_timeout{};
  Clock::time_point last_data;
  bool head_reported = false;
  bool encoded = false;  // the current head named a Content-Encoding
  bool aborted = false;
  bool cancelled = false;
  bool silent_too_long = false;
  curl_off_t uploaded = 0;
  std::optional<Error> hook_error;
  // When set, the fields of the latest head are collected here.
  std::vector<std::pair<std::string, std::string>>* fields = nullptr;
};

// What distinguishes a request from a plain GET.
struct RequestParts {
  const char* method = nullptr;  // nullptr: GET
  const std::string* body = nullptr;
  curl_slist* headers = nullptr;  // nullptr: the shared ones
  StreamedBody* stream = nullptr;
  std::optional<std::chrono::milliseconds> time_limit;
};

// An easy handle that is cleaned up with its scope; `easy` is null when curl
// could not make one.
struct EasyHandle {
  CURL* easy = curl_easy_init();
  EasyHandle() = default;
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  ~EasyHandle() {
    if (easy) curl_easy_cleanup(easy);
  }
};

// The response code of the latest head. Any thread that owns `easy`.
long response_code(CURL* easy);

// Hands the final head to the caller once; false when the caller refuses it.
bool report_head(Transfer& t);

// Runs one transfer on `easy` with the client's settings, on a borrowed
// multi handle. Returns curl's code; `t` tells what happened on the way.
CURLcode run_transfer(const HttpClient::Shared& shared, CURL* easy, const std::string& url, const RequestParts& parts,
                      Transfer& t, char* error_buffer);

// The HTTP layer's message for a failed transfer; a silence past the read
// time-out counts as a time-out (and `rc` becomes CURLE_OPERATION_TIMEDOUT).
std::string failure_message(const Transfer& t, CURLcode& rc, const char* error_buffer, const HttpOptions& opt);

// The error of a transfer stopped by its abort flag.
Error aborted_error(const std::string& url);

// Failures meaning the server could not be reached at all.
bool is_connect_failure(CURLcode rc);

// Failures of send() that count as an unreachable server: besides those of a
// connection, a break while the request went out or the head came in.
bool is_transport_failure(CURLcode rc);

}  // namespace arvolet::net::detail
