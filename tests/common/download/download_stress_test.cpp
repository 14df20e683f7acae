// Many transfers at once, stopped at many moments: something for the thread
// sanitizer to look at, and whatever the moment, no torn file at a real name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/download/download.h"
#include "common/hash/sha1.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DownloadStress, SixteenTransfersCancelledMidway) {
  constexpr int kFiles = 32;
  constexpr std::size_t kSize = 48 * 1024;
  test::FakeHttp server;
  std::vector<std::string> bodies;
  for (int i = 0; i < kFiles; ++i) {
    bodies.push_back(std::string(kSize, static_cast<char>('a' + i % 26)) + std::to_string(i));
    server.route("GET", "/f" + std::to_string(i),
                 test::Reply{.body = bodies.back(), .piece_size = 4096, .piece_delay = 1ms});
  }
  net::HttpClient client = test::roomy_http_client(1ms);
  // The moment of the cancel moves through the batch from round to round:
  // at once, after some bytes, near the end, never.
  const std::uint64_t total = kFiles * (kSize + 2);
  for (std::uint64_t cut : {std::uint64_t{0}, total / 16, total / 4, total / 2, total * 7 / 8, total * 2}) {
    SCOPED_TRACE(cut);
    test::TempDir dir;
    std::vector<DownloadItem> items;
    for (int i = 0; i < kFiles; ++i) {
      items.push_back({server.url("/f" + std::to_string(i)), dir / ("d" + std::to_string(i % 4)) / ("f" + std::to_string(i)),
                       sha1_hex(bodies[static_cast<std::size_t>(i)]), bodies[static_cast<std::size_t>(i)].size()});
    }
    ProgressCounters counters;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
      while (!finished && counters.doneBytes.load() < cut) std::this_thread::sleep_for(1ms);
      cancel = true;
    });
    Result<void> r = download_all(items, client, counters, cancel);
    finished = true;
    canceller.join();
    if (!r) {
      EXPECT_TRUE(r.error().is_cancelled()) << error_chain(r.error());
    }
    std::size_t whole = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(entry.path().extension(), "") << "a leftover: " << entry.path();
      int i = std::stoi(name.substr(1));
      EXPECT_EQ(test::read_file(entry.path()), bodies[static_cast<std::size_t>(i)]) << entry.path();
      ++whole;
    }
    EXPECT_EQ(counters.done.load(), whole);
    if (r) {
      EXPECT_EQ(whole, std::size_t{kFiles});
    }
  }
}

}  // namespace
}  // namespace arvolet
