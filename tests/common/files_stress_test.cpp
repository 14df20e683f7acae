// Writers of one file at the same time. Each write first clears the
// temporaries that it finds unheld, taking them for killed writes', while
// the others make theirs: a running write's temporary must never be seen
// unheld, not even in the instant after it is made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string content_of(int writer, int round) {
  return "writer " + std::to_string(writer) + " round " + std::to_string(round) + std::string(200, 'x');
}

TEST(FilesStress, WritersOfOneFileAtOnceAllSucceed) {
  test::TempDir dir;
  const fs::path target = dir / "state.json";
  constexpr int kWriters = 6;
  constexpr int kRounds = 300;
  const auto deadline = std::chrono::steady_clock::now() + 4s;
  std::atomic<int> written{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        Result<void> r = write_file_atomic(target, content_of(w, round));
        if (r) {
          written.fetch_add(1);
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(error_chain(r.error()));
      }
    });
  }
  for (std::thread& t : writers) t.join();

  EXPECT_GT(written.load(), kWriters);
  EXPECT_EQ(failures.size(), 0u) << (failures.empty() ? "" : failures.front());
  // One writer's whole bytes, and no temporary left behind.
  const std::string last = test::read_file(target);
  bool whole = false;
  for (int w = 0; w < kWriters && !whole; ++w)
    for (int round = 0; round < kRounds && !whole; ++round) whole = last == content_of(w, round);
  EXPECT_TRUE(whole) << last;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace arvolet
