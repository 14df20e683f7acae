// Client timings for tests that talk to FakeHttp.
#pragma once

#include <chrono>

#include "common/net/http_client.h"

namespace arvolet::test {

// Time-outs far past anything a loaded or sanitizer-slowed machine needs, so
// that only a server that truly never answers runs into them; `retry_pause`
// as given. Tests of the time-outs themselves set short ones and script a
// server that stays silent for good. Any thread.
net::HttpOptions roomy_http_options(std::chrono::milliseconds retry_pause = std::chrono::milliseconds(700));

// A client built from roomy_http_options(); throws std::runtime_error with
// the error when it cannot be built (gtest fails the case). Any thread.
net::HttpClient roomy_http_client(std::chrono::milliseconds retry_pause = std::chrono::milliseconds(700));

}  // namespace arvolet::test
