/*
 * Sets up the state that copies of a client share, and drives single transfers. make_shared_part
 * initialises curl, then a share handle for DNS answers and TLS sessions, which the two lock
 * callbacks guard with one mutex per data kind. perform runs one easy handle to its end on a multi
 * handle lent by the caller.
 */
#include "common/net/http_pool.h"

#include <cstdio>

// The root certificates, generated from Debian's Mozilla bundle at build time.
extern const unsigned char arvolet_ca_bundle[];
extern const std::size_t arvolet_ca_bundle_size;

namespace arvolet::net::detail {

namespace {

std::once_flag g_global_once;
CURLcode g_global_rc = CURLE_OK;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) (*static_cast<ShareLocks*>(user))[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) (*static_cast<ShareLocks*>(user))[data].unlock();
}

}  // namespace

Result<std::shared_ptr<HttpClient::Shared>> make_shared_part(HttpOptions options) {
  // The lambda does not throw, so a failed set-up is not retried: later calls return the same
  // error.
  std::call_once(g_global_once, [] { g_global_rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_global_rc != CURLE_OK) return Error::msg(curl_easy_strerror(g_global_rc));

  // From here the destructor frees the share and the list on any early return.
  auto shared = std::make_shared<HttpClient::Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return Error::msg(curl_share_strerror(CURLSHE_NOMEM));
  CURLSHcode sc = CURLSHE_OK;
  auto share = [&](CURLSHoption option, auto value) {
    if (sc == CURLSHE_OK) sc = curl_share_setopt(shared->share, option, value);
  };
  share(CURLSHOPT_LOCKFUNC, &lock_share);
  share(CURLSHOPT_UNLOCKFUNC, &unlock_share);
  share(CURLSHOPT_USERDATA, static_cast<void*>(&shared->locks));
  share(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  share(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (sc != CURLSHE_OK) return Error::msg(curl_share_strerror(sc));

  shared->headers = curl_slist_append(nullptr, "Accept: */*");
  if (!shared->headers) return Error::msg(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  shared->roots.assign(reinterpret_cast<const char*>(arvolet_ca_bundle), arvolet_ca_bundle_size);
  // The newline keeps the last END line from running into the next BEGIN line when the bundle
  // lacks a final line break.
  if (!options.extra_ca_pem.empty()) {
    shared->roots += '\n';
    shared->roots += options.extra_ca_pem;
  }
  shared->options = std::move(options);

  return shared;
}

CURLcode perform(CURLM* multi, CURL* easy, char* error_buffer) {
  CURLcode rc = CURLE_OK;
  CURLMcode mc = curl_multi_add_handle(multi, easy);
  for (int running = 1; mc == CURLM_OK;) {
    mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK || running == 0) break;
    mc = curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  if (mc != CURLM_OK) {
    rc = CURLE_FAILED_INIT;
    std::snprintf(error_buffer, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
  }
  int left = 0;
  // A failed transfer still ends the loop with CURLM_OK; its own result comes only through this
  // queue.
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) rc = msg->data.result;
  }
  // Detaches the easy handle before the multi handle goes back to the pool, where it keeps its
  // connections for reuse.
  curl_multi_remove_handle(multi, easy);
  return rc;
}

}  // namespace arvolet::net::detail
