/*
 * Builds HTTP clients with two-minute timeouts, so a slow machine does not fail a test; callers
 * choose only the retry pause.
 */
#include "support/http_options.h"

#include <stdexcept>

namespace arvolet::test {

net::HttpOptions roomy_http_options(std::chrono::milliseconds retry_pause) {
  net::HttpOptions options;
  options.connect_timeout = std::chrono::seconds(120);
  options.read_timeout = std::chrono::seconds(120);
  options.retry_pause = retry_pause;
  return options;
}

net::HttpClient roomy_http_client(std::chrono::milliseconds retry_pause) {
  auto client = net::build_http_client(roomy_http_options(retry_pause));
  // Throws with the whole error chain, since dereferencing a failed result is not allowed.
  if (!client) throw std::runtime_error(error_chain(client.error()));
  return *std::move(client);
}

}  // namespace arvolet::test
