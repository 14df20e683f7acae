// The program's two thread pools. Bodies are plain blocking functions:
//   workers  — command tasks, downloads, tickers, game supervision;
//   blocking — hashing, copying, whole-file reads.
// Both are made on first use and live until the program ends.
#pragma once

#include <future>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace arvolet::rt {

// The worker pool (large: its tasks block on the network).
boost::asio::thread_pool& workers();
// The blocking pool (one thread per core, at least two).
boost::asio::thread_pool& blocking();

// True on a thread of the blocking pool.
bool on_blocking_thread();
// Marks the calling thread as one of the blocking pool's.
void mark_blocking_thread();

// Runs `f` on the blocking pool and waits for its result. Runs it in place
// when already on that pool, so nested use cannot starve the pool.
template <class F>
std::invoke_result_t<F> run_blocking(F&& f) {
  if (on_blocking_thread()) return std::forward<F>(f)();
  std::packaged_task<std::invoke_result_t<F>()> task(std::forward<F>(f));
  auto result = task.get_future();
  // `task` outlives the wait below, so the pool may refer to it.
  boost::asio::post(blocking(), [&task] {
    mark_blocking_thread();
    task();
  });
  return result.get();
}

}  // namespace arvolet::rt
