#include "common/java/runtime_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/temp_dir.h"

namespace arvolet {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeFolderLock, SecondHolderOfOneFolderWaitsForTheFirst) {
  test::TempDir data;
  auto first = lock_runtime_folder(data / "runtime/java-runtime-gamma");
  ASSERT_TRUE(first);
  // Another component is another folder: no wait.
  EXPECT_TRUE(lock_runtime_folder(data / "runtime/java-runtime-delta"));

  std::atomic<bool> second_holds{false};
  std::promise<void> started;
  std::thread second([&] {
    started.set_value();
    // The same folder, spelled differently.
    auto lock = lock_runtime_folder(data / "runtime/./java-runtime-gamma/");
    ASSERT_TRUE(lock);
    second_holds = true;
  });
  started.get_future().wait();
  std::this_thread::sleep_for(50ms);  // a lock that did not wait would show now
  EXPECT_FALSE(second_holds.load());
  { auto released = std::move(*first); }
  second.join();
  EXPECT_TRUE(second_holds.load());
  // The second let go when its lock went.
  EXPECT_TRUE(lock_runtime_folder(data / "runtime/java-runtime-gamma"));
}

TEST(RuntimeFolderLock, CancelEndsTheWaitButNotAFreeFolder) {
  test::TempDir data;
  std::atomic<bool> cancel{true};
  auto held = lock_runtime_folder(data / "runtime/c", &cancel);
  ASSERT_TRUE(held) << "a free folder is taken even after a cancel";
  auto waited = lock_runtime_folder(data / "runtime/c", &cancel);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().is_cancelled());

  // Raised while it waits.
  cancel = false;
  std::thread raiser([&] { cancel = true; });
  auto late = lock_runtime_folder(data / "runtime/c", &cancel);
  raiser.join();
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is_cancelled());
}

}  // namespace
}  // namespace arvolet
