// Inside the HTTP client (no other module includes this): the pool of
// multi handles behind every copy of a client, and the loop that runs one
// transfer on a borrowed handle.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/net/http_client.h"

namespace arvolet::net {

namespace detail {
// One lock per kind of shared data, as curl asks for them separately.
using ShareLocks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;
}  // namespace detail

// libcurl does not support one connection cache used by concurrent threads,
// so the pool of connections is a pool of multi handles: each keeps the
// connections of the transfers it ran, and a get borrows an idle one. Name
// lookups and TLS sessions are shared by all through the share handle.
struct HttpClient::Shared {
  HttpOptions options;
  CURLSH* share = nullptr;
  detail::ShareLocks locks;
  std::string roots;  // PEM: the built-in set, then options.extra_ca_pem
  curl_slist* headers = nullptr;
  mutable std::mutex idle_mutex;
  mutable std::vector<CURLM*> idle;  // most recently used last

  // Idle multi handles kept beyond this are closed with their connections.
  static constexpr std::size_t kMaxIdle = 32;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    for (CURLM* multi : idle) curl_multi_cleanup(multi);
    // Every get holds this object, so none uses the share any more.
    if (share) curl_share_cleanup(share);
    curl_slist_free_all(headers);
  }

  CURLM* borrow() const {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURLM* multi = idle.back();
        idle.pop_back();
        return multi;
      }
    }
    return curl_multi_init();
  }
  void give_back(CURLM* multi) const {
    {
      std::lock_guard lock(idle_mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(multi);
        return;
      }
    }
    curl_multi_cleanup(multi);
  }
};

namespace detail {

// The shared part of a new client: curl's global set-up (once per process),
// the share handle, the common header list and the trusted roots (the
// built-in set, then options.extra_ca_pem). Fails with the HTTP layer's
// message, which the caller wraps. Any thread.
Result<std::shared_ptr<HttpClient::Shared>> make_shared_part(HttpOptions options);

// Runs the transfer on a borrowed multi handle rather than through
// curl_easy_perform, whose idle waits last a second: the progress callback,
// which checks the abort flag and the silence clock, then runs at least every
// 100 ms. A failure of the multi handle itself lands in `error_buffer`.
CURLcode perform(CURLM* multi, CURL* easy, char* error_buffer);

}  // namespace detail

}  // namespace arvolet::net
