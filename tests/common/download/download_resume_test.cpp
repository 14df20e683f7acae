// A download whose transfer breaks off goes on with the next attempt where it
// stopped, however the server answers the ranged request.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/download/download.h"
#include "common/hash/sha1.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/ranged_file.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

using namespace std::chrono_literals;
using test::RangeAnswer;
using test::TempDir;

constexpr std::size_t kSize = 300000;
constexpr std::size_t kCut = 270000;
const std::string kRange = "bytes=" + std::to_string(kCut) + "-";

// Bytes that differ along the file, so that a piece in the wrong place shows.
std::string file_content() {
  std::string out(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) out[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return out;
}

// The file's route, noting doneBytes as each request arrives: the client
// waits for the reply then, so the figure is the one it starts from.
struct Watched {
  test::FakeHttp server;
  ProgressCounters counters;
  std::mutex mu;
  std::vector<std::uint64_t> done_at;

  explicit Watched(test::Handler file) {
    server.route("GET", "/pack.zip", [this, file](const test::RecordedRequest& request) {
      {
        std::lock_guard lock(mu);
        done_at.push_back(counters.doneBytes.load());
      }
      return file(request);
    });
  }
  std::vector<std::uint64_t> done_seen() {
    std::lock_guard lock(mu);
    return done_at;
  }
  std::vector<std::string> ranges() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.header("range"));
    return out;
  }
};

TEST(Download, ABrokenTransferGoesOnWhereItStopped) {
  const std::string content = file_content();
  struct Row {
    const char* what;
    RangeAnswer answer;
    std::vector<std::size_t> cuts;
    bool right_digest;
    bool ok;
    std::vector<std::string> ranges;     // each request's Range, "" for none
    std::vector<std::uint64_t> done_at;  // doneBytes as each request arrived
    std::uint64_t sent;                  // body bytes the server sent in all
  } rows[] = {
      {"range honoured", RangeAnswer::Honour, {kCut}, true, true, {"", kRange}, {0, kCut}, kSize},
      {"range ignored: 200 with the whole file", RangeAnswer::Ignore, {kCut}, true, true, {"", kRange}, {0, kCut},
       kCut + kSize},
      {"416 to the range", RangeAnswer::Refuse, {kCut}, true, true, {"", kRange, ""}, {0, kCut, 0}, kCut + kSize},
      {"404 to the range", RangeAnswer::NotFound, {kCut}, true, true, {"", kRange, ""}, {0, kCut, 0}, kCut + kSize},
      // Its body cut at once: what of it goes out before the head is refused
      // would depend on timing.
      {"206 from a wrong start", RangeAnswer::WrongStart, {kCut, 0}, true, true, {"", kRange, ""}, {0, kCut, 0},
       kCut + kSize},
      {"every attempt cut at the same point", RangeAnswer::Honour, {kCut, kCut, kCut}, true, false,
       {"", kRange, kRange}, {0, kCut, kCut}, kCut},
      // The resumed file is refused and the last attempt starts from 0.
      {"wrong digest after a resume", RangeAnswer::Honour, {kCut}, false, false, {"", kRange, ""}, {0, kCut, 0},
       2 * kSize},
  };
  net::HttpClient client = test::roomy_http_client(1ms);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Watched watched(test::ranged_file({content, row.answer, row.cuts}));
    TempDir dir;
    dir.write("packs/pack.zip", "old");
    std::string digest = row.right_digest ? sha1_hex(content) : sha1_hex("another file");
    std::vector<DownloadItem> items{{watched.server.url("/pack.zip"), dir / "packs/pack.zip", digest, kSize}};
    std::atomic<bool> cancel{false};
    Result<void> r = download_all(items, client, watched.counters, cancel);

    ASSERT_EQ(static_cast<bool>(r), row.ok) << (r ? "" : error_chain(r.error()));
    EXPECT_EQ(watched.ranges(), row.ranges);
    for (const auto& request : watched.server.requests()) {
      if (!request.header("range").empty()) {
        EXPECT_EQ(request.header("accept-encoding"), "identity");
      }
    }
    EXPECT_EQ(watched.server.body_bytes_sent(), row.sent);
    EXPECT_EQ(watched.done_seen(), row.done_at);
    EXPECT_EQ(watched.counters.totalBytes.load(), kSize);
    EXPECT_EQ(watched.counters.doneBytes.load(), row.ok ? kSize : 0u);
    EXPECT_EQ(watched.counters.done.load(), row.ok ? 1u : 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "packs/pack.zip.part"));
    if (row.ok) {
      EXPECT_TRUE(dir.read("packs/pack.zip") == content);  // not printed: 300 kB
      EXPECT_EQ(sha1_file(dir / "packs/pack.zip").value(), sha1_hex(content));
    } else {
      EXPECT_EQ(dir.read("packs/pack.zip"), "old");
    }
  }
}

// A cancel during the resumed reply takes the kept bytes back with the ".part".
TEST(Download, CancelDuringAResumedReplyKeepsNothing) {
  const std::string content = file_content();
  test::Handler file = test::ranged_file({content, RangeAnswer::Honour, {kCut}});
  Watched watched([file](const test::RecordedRequest& request) {
    test::Reply reply = file(request);
    if (!request.header("range").empty()) {
      reply.cut_after = 1000;  // then silent until the server stops
      reply.close_mid_body = false;
    }
    return reply;
  });
  TempDir dir;
  std::atomic<bool> cancel{false}, over{false};
  std::thread raiser([&] {
    while (!over && watched.counters.doneBytes.load() < kCut + 1000) std::this_thread::sleep_for(5ms);
    cancel = true;
  });
  Result<void> r = download_file(test::roomy_http_client(1ms),
                                 {watched.server.url("/pack.zip"), dir / "pack.zip", sha1_hex(content), kSize},
                                 watched.counters, cancel);
  over = true;
  raiser.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled()) << r.error().debug();
  EXPECT_EQ(watched.ranges(), (std::vector<std::string>{"", kRange}));
  EXPECT_EQ(watched.counters.doneBytes.load(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "pack.zip.part"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pack.zip"));
}

}  // namespace
}  // namespace arvolet
