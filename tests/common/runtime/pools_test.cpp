#include "common/runtime/pools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "common/files.h"

namespace arvolet {
namespace {

using namespace std::chrono_literals;

// Lets one task wait until another has finished, whatever the pool's order.
class Finished {
 public:
  void mark(int item) {
    std::lock_guard lock(mutex_);
    done_.push_back(item);
    changed_.notify_all();
  }
  void wait_for(int item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return std::find(done_.begin(), done_.end(), item) != done_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> done_;
};

TEST(Pools, MapInOrderGivesResultsInTheItemsOrder) {
  // Item 0 ends last of all: its result still comes first.
  const std::vector<int> items = {0, 1, 2, 3, 4};
  Finished finished;
  auto got = rt::map_in_order<int>(items, 8, [&](int item) -> Result<int> {
    if (item == 0) finished.wait_for(4);
    finished.mark(item);
    return item * 10;
  });
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST(Pools, MapInOrderFailsWithTheFirstFailureInTheItemsOrder) {
  // Item 5 fails before item 2 does; item 2's failure is the one reported,
  // and nothing past the window after it is started.
  std::vector<int> items;
  for (int i = 0; i < 40; ++i) items.push_back(i);
  Finished finished;
  std::atomic<int> started{0};
  auto got = rt::map_in_order<int>(items, 4, [&](int item) -> Result<int> {
    ++started;
    if (item == 2) finished.wait_for(5);
    finished.mark(item);
    if (item == 2) return Error::msg("два");
    if (item == 5) return Error::msg("пять");
    return item;
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(error_chain(got.error()), "два");
  EXPECT_LT(started.load(), 40);
}

// Item 3 fails at once, by its answer or by throwing, while the items after
// it that have started are still at work: nothing past its window starts, and
// none of them still runs once the call has ended.
TEST(Pools, MapInOrderStartsNothingAfterAFailureAndOutlivesNoTask) {
  constexpr int kWindow = 8;
  std::vector<int> items(100);
  std::iota(items.begin(), items.end(), 0);
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "fails");
    std::atomic<int> running{0}, last_started{-1};
    std::mutex mutex;
    std::condition_variable returned_changed;
    bool returned = false;
    auto f = [&](int item) -> Result<int> {
      ++running;
      struct Leave {
        std::atomic<int>& running;
        ~Leave() { --running; }
      } leave{running};
      int seen = last_started.load();
      while (item > seen && !last_started.compare_exchange_weak(seen, item)) {
      }
      if (item == 3) {
        if (throws) throw std::runtime_error("три");
        return Error::msg("три");
      }
      if (item > 3) {
        // Busy until the caller is back, or a while: longer than a call that
        // left them behind takes to return.
        std::unique_lock lock(mutex);
        returned_changed.wait_for(lock, 500ms, [&] { return returned; });
      }
      return item;
    };
    std::optional<Result<std::vector<int>>> got;
    if (throws) {
      EXPECT_THROW(rt::map_in_order<int>(items, kWindow, f), std::runtime_error);
    } else {
      got = rt::map_in_order<int>(items, kWindow, f);
    }
    const int still_running = running.load();
    {
      std::lock_guard lock(mutex);
      returned = true;
    }
    returned_changed.notify_all();
    EXPECT_EQ(still_running, 0);
    EXPECT_LE(last_started.load(), 3 + kWindow - 1);
    if (got) {
      ASSERT_FALSE(*got);
      EXPECT_EQ(error_chain(got->error()), "три");
    }
    // A task left behind must not outlive what it refers to here.
    while (running.load() != 0) std::this_thread::sleep_for(10ms);
  }
}

TEST(Pools, MapInOrderNestedInThePoolRunsInPlace) {
  // Waiting on the pool from one of its own threads could starve it.
  const std::vector<int> items = {1, 2, 3};
  auto got = rt::run_blocking([&] {
    return rt::map_in_order<int>(items, 2, [](int item) -> Result<int> {
      EXPECT_TRUE(rt::on_blocking_thread());
      return item + 1;
    });
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<int>{2, 3, 4}));
}

// A thread the system refuses: the pool is one clear error, and the call
// returns (the threads it did start were stopped and joined, not left
// waiting for a pool that never came).
TEST(Pools, AThreadThatCannotStartFailsThePoolAndHangsNothing) {
  const std::error_code refused = std::make_error_code(std::errc::resource_unavailable_try_again);
  std::atomic<int> starts{0}, ended{0};
  auto refuse_third = [&](std::function<void()> body) {
    if (++starts == 3) throw std::system_error(refused);
    return std::thread([&ended, body = std::move(body)] {
      body();
      ++ended;
    });
  };
  auto pool = rt::detail::make_pool(8, refuse_third);
  ASSERT_FALSE(pool);
  EXPECT_EQ(error_chain(pool.error()), io_message(refused));
  EXPECT_EQ(starts.load(), 3);
  EXPECT_EQ(ended.load(), 2);
}

TEST(Pools, APoolMadeThreadByThreadRunsItsTasksOnAllOfThem) {
  auto pool = rt::detail::make_pool(3, [](std::function<void()> body) { return std::thread(std::move(body)); });
  ASSERT_TRUE(pool) << pool.error().debug();
  // Never destroyed, as the program's own pools: kept where the leak check sees it.
  static boost::asio::thread_pool* const kept = *pool;
  (void)kept;
  // Three tasks that each wait for all three: they only end if three threads run them.
  std::mutex mutex;
  std::condition_variable all_in;
  int in = 0;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 3; ++i) {
    auto task = std::make_shared<std::packaged_task<void()>>([&] {
      std::unique_lock lock(mutex);
      if (++in == 3) all_in.notify_all();
      all_in.wait(lock, [&] { return in == 3; });
    });
    done.push_back(task->get_future());
    boost::asio::post(**pool, [task] { (*task)(); });
  }
  for (auto& d : done) d.get();
  EXPECT_EQ(in, 3);
}

TEST(Pools, StartPoolsMakesBothPoolsOnce) {
  ASSERT_TRUE(rt::start_pools());
  ASSERT_TRUE(rt::start_pools());
  EXPECT_EQ(&rt::workers(), &rt::workers());
  EXPECT_NE(&rt::workers(), &rt::blocking());
}

}  // namespace
}  // namespace arvolet
