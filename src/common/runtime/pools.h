// The program's two thread pools. Bodies are plain blocking functions:
//   workers  — command tasks, downloads, tickers, game supervision;
//   blocking — hashing, copying, whole-file reads.
// The programs make both at start-up (start_pools); they live until the
// program ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "common/error.h"

namespace arvolet::rt {

// Makes both pools with all their threads, once; later calls answer the
// first call's outcome. Called at a program's start, so that a thread the
// system will not start is one clear error there: "не удалось запустить
// рабочие потоки" over the system's message. Any thread.
Result<void> start_pools();

// The worker pool (large: its tasks block on the network).
// The blocking pool (one thread per core, at least two).
// Each is made on first use unless start_pools made it; where its threads
// cannot be started, throws std::runtime_error with start_pools' text (a
// command's dispatcher answers it as that command's error). Any thread.
boost::asio::thread_pool& workers();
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

namespace detail {
// Starts one thread running `body`; throws std::system_error when the
// system refuses, as std::thread does.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// A pool of `threads` threads, each started by `start` and attached to it.
// When one cannot be started, the pool is stopped, the threads already
// started are joined, and the call fails with the system's message: never
// a half-made pool that waits for threads forever. The pool is never
// destroyed (a task still blocked at exit must not hold the process open in
// a static destructor). Any thread.
Result<boost::asio::thread_pool*> make_pool(std::size_t threads, const ThreadStarter& start);

// Lowers `at` to `index` unless it holds a lower one already.
inline void lower_to(std::atomic<std::size_t>& at, std::size_t index) {
  std::size_t seen = at.load();
  while (index < seen && !at.compare_exchange_weak(seen, index)) {
  }
}
}  // namespace detail

// Runs `f(item)` for each of `items` on the blocking pool, at most `window`
// at once, and gives the results in the items' order. `f` answers a
// Result<T>; the first failure in the items' order is the result, as if they
// ran one after the other: once an item is known to have failed, no item
// after it starts. An exception from `f` is that item's failure and leaves
// this call. Every task started has ended before the call returns or throws
// (they refer to `items` and `f`). Runs them in turn in place when already
// on that pool. Blocks; any thread.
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
  // The lowest index whose item has failed so far, whatever order they end in.
  std::atomic<std::size_t> failed_at{items.size()};
  // Made after everything the tasks refer to, so that it waits for them
  // before any of that goes, however the call ends.
  struct WaitForAll {
    std::deque<std::future<Result<T>>>& running;
    ~WaitForAll() {
      for (auto& task : running) task.wait();
    }
  } wait_for_all{running};
  std::optional<Error> failure;
  // Takes the oldest task's result; false when it failed.
  auto take_oldest = [&] {
    auto oldest = std::move(running.front());
    running.pop_front();
    auto one = oldest.get();  // rethrows what `f` threw
    if (!one) {
      failure = std::move(one).error();
      return false;
    }
    out.push_back(std::move(*one));
    return true;
  };
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (running.size() == window && !take_oldest()) return std::move(*failure);
    if (failed_at.load() < index) break;
    const Item& item = items[index];
    auto task = std::make_shared<std::packaged_task<Result<T>()>>([&item, &f, &failed_at, index]() -> Result<T> {
      // Queued before an earlier item failed: an earlier failure is the
      // result, so this one is never read.
      if (failed_at.load() < index) return Error::cancelled();
      try {
        auto one = f(item);
        if (!one) detail::lower_to(failed_at, index);
        return one;
      } catch (...) {
        detail::lower_to(failed_at, index);
        throw;
      }
    });
    running.push_back(task->get_future());
    boost::asio::post(blocking(), [task] {
      mark_blocking_thread();
      (*task)();
    });
  }
  while (!running.empty()) {
    if (!take_oldest()) return std::move(*failure);
  }
  return out;
}

}  // namespace arvolet::rt
