#include "common/runtime/pools.h"

#include <algorithm>
#include <thread>

namespace arvolet::rt {

namespace {
thread_local bool t_on_blocking = false;

// Enough threads that a batch of 16 downloads, its ticker and a handful of
// other commands never wait for one another.
constexpr unsigned kWorkerThreads = 64;
}  // namespace

// The pools are never destroyed: a task still blocked at exit must not hold
// the process open in a static destructor.
boost::asio::thread_pool& workers() {
  static auto* pool = new boost::asio::thread_pool(kWorkerThreads);
  return *pool;
}

boost::asio::thread_pool& blocking() {
  static auto* pool = new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

bool on_blocking_thread() { return t_on_blocking; }
void mark_blocking_thread() { t_on_blocking = true; }

}  // namespace arvolet::rt
