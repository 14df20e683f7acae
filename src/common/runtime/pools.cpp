#include "common/runtime/pools.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/files.h"

namespace arvolet::rt {

namespace {
thread_local bool t_on_blocking = false;

// Enough threads that a batch of 16 downloads, its ticker and a handful of
// other commands never wait for one another.
constexpr unsigned kWorkerThreads = 64;

std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

struct Pools {
  boost::asio::thread_pool* workers = nullptr;
  boost::asio::thread_pool* blocking = nullptr;
  std::optional<Error> failure;
};

// Made once, by whichever comes first: start_pools or a first use.
const Pools& pools() {
  static const Pools made = [] {
    Pools p;
    auto workers = detail::make_pool(kWorkerThreads, start_thread);
    if (!workers) {
      p.failure = std::move(workers).error().wrap("не удалось запустить рабочие потоки");
      return p;
    }
    auto blocking = detail::make_pool(std::max(2u, std::thread::hardware_concurrency()), start_thread);
    if (!blocking) {
      p.failure = std::move(blocking).error().wrap("не удалось запустить рабочие потоки");
      return p;
    }
    p.workers = *workers;
    p.blocking = *blocking;
    return p;
  }();
  return made;
}

boost::asio::thread_pool& made_or_throw(boost::asio::thread_pool* Pools::*which) {
  const Pools& p = pools();
  if (p.failure) throw std::runtime_error(error_chain(*p.failure));
  return *(p.*which);
}

}  // namespace

Result<boost::asio::thread_pool*> detail::make_pool(std::size_t threads, const ThreadStarter& start) {
  // No threads of its own: each thread started here attaches itself, so a
  // thread that cannot be started leaves nothing waiting inside the pool.
  auto* pool = new boost::asio::thread_pool(0);
  std::vector<std::thread> started;
  started.reserve(threads);
  std::optional<Error> failure;
  for (std::size_t i = 0; i < threads && !failure; ++i) {
    try {
      started.push_back(start([pool] { pool->attach(); }));
    } catch (const std::system_error& e) {
      failure = Error::msg(io_message(e.code()));
    } catch (const std::exception& e) {
      failure = Error::msg(e.what());
    }
  }
  if (failure) {
    pool->stop();
    for (std::thread& t : started) t.join();
    delete pool;
    return std::move(*failure);
  }
  for (std::thread& t : started) t.detach();
  return pool;
}

Result<void> start_pools() {
  const Pools& p = pools();
  if (p.failure) return *p.failure;
  return ok();
}

boost::asio::thread_pool& workers() { return made_or_throw(&Pools::workers); }

boost::asio::thread_pool& blocking() { return made_or_throw(&Pools::blocking); }

bool on_blocking_thread() { return t_on_blocking; }
void mark_blocking_thread() { t_on_blocking = true; }

}  // namespace arvolet::rt
