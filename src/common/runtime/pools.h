// The program's two thread pools. Bodies are plain blocking functions:
//   workers  — command tasks, downloads, tickers, game supervision;
//   blocking — hashing, copying, whole-file reads.
// Both are made on first use and live until the program ends.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "common/error.h"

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

// Runs `f(item)` for each of `items` on the blocking pool, at most `window`
// at once, and gives the results in the items' order. `f` answers a
// Result<T>; the first failure in the items' order is the result, as if they
// ran one after the other (no item after it is started; those running finish
// first). Runs them in turn in place when already on that pool. Blocks; any
// thread.
template <class T, class Item, class F>
Result<std::vector<T>> map_in_order(const std::vector<Item>& items, std::size_t window, F f) {
  std::vector<T> out;
  out.reserve(items.size());
  if (on_blocking_thread()) {
    // Nested in the pool already: waiting on it could starve it.
    for (const Item& item : items) {
      auto one = f(item);
      if (!one) return std::move(one).error();
      out.push_back(std::move(*one));
    }
    return out;
  }
  std::deque<std::future<Result<T>>> running;
  std::optional<Error> first_error;
  auto take_oldest = [&] {
    auto one = running.front().get();
    running.pop_front();
    if (first_error) return;
    if (!one) {
      first_error = std::move(one).error();
      return;
    }
    out.push_back(std::move(*one));
  };
  for (const Item& item : items) {
    if (first_error) break;
    if (running.size() == window) take_oldest();
    // The task refers to `item` and `f`, which outlive it: every task is
    // waited for below.
    auto task = std::make_shared<std::packaged_task<Result<T>()>>([&item, &f] { return f(item); });
    running.push_back(task->get_future());
    boost::asio::post(blocking(), [task] {
      mark_blocking_thread();
      (*task)();
    });
  }
  while (!running.empty()) take_oldest();
  if (first_error) return std::move(*first_error);
  return out;
}

}  // namespace arvolet::rt
