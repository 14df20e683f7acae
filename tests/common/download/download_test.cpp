#include "common/download/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/hash/sha1.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"
#include "support/links.h"

namespace arvolet {
namespace {

using namespace std::chrono_literals;
using test::FakeHttp;
using test::Reply;
using test::TempDir;

// Roomy time-outs (held requests must not time out on a loaded machine) and a
// quick retry pause unless one is asked for.
net::HttpClient quick_client(std::chrono::milliseconds pause = 1ms) { return test::roomy_http_client(pause); }

Reply body(std::string text) {
  Reply r;
  r.body = std::move(text);
  return r;
}

// A gate the server's handlers wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_ > 0 || all_; });
    if (!all_) --open_;
  }
  void release_one() {
    std::lock_guard lock(m_);
    ++open_;
    cv_.notify_all();
  }
  void release_all() {
    std::lock_guard lock(m_);
    all_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int open_ = 0;
  bool all_ = false;
};

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 120'000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return f();
}

TEST(Download, ChecksTheDigestBeforeReplacingTheFile) {
  FakeHttp server;
  server.route("GET", "/f", body("new content"));
  const std::string good = sha1_hex("new content");
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<std::string> sha1;
    bool ok;
  } cases[] = {{std::nullopt, true}, {good, true}, {upper, true},
               {good.substr(1), false}, {good + "0", false}, {" " + good.substr(1), false}};
  net::HttpClient client = quick_client();
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("x/f.jar", "old");
    DownloadItem item{server.url("/f"), dir / "x/f.jar", c.sha1, 11};
    std::size_t before = server.count("/f");
    Result<void> r = download_file(client, item);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.sha1.value_or("(none)");
    EXPECT_FALSE(std::filesystem::exists(dir / "x/f.jar.part"));
    if (c.ok) {
      EXPECT_EQ(dir.read("x/f.jar"), "new content");
      EXPECT_EQ(server.count("/f") - before, 1u);
    } else {
      EXPECT_EQ(dir.read("x/f.jar"), "old");
      EXPECT_EQ(server.count("/f") - before, 3u);
      EXPECT_EQ(error_chain(r.error()), "не удалось скачать " + item.url + ": контрольная сумма не совпала (ожидалась " +
                                            *c.sha1 + ", получена " + good + ")");
    }
  }
}

// A link left at the ".part" name must not carry the bytes out of the folder.
TEST(Download, ALinkAtThePartNameIsNotFollowed) {
  ARVOLET_SKIP_WITHOUT_LINKS();
  FakeHttp server;
  server.route("GET", "/f", body("new content"));
  TempDir dir, outside;
  outside.write("victim", "keep me");
  std::filesystem::create_directories(dir / "x");
  test::make_link(outside / "victim", dir / "x/f.jar.part");
  net::HttpClient client = quick_client();
  ASSERT_TRUE(download_file(client, DownloadItem{server.url("/f"), dir / "x/f.jar", std::nullopt, 11}));
  EXPECT_EQ(dir.read("x/f.jar"), "new content");
  EXPECT_FALSE(test::is_link(dir / "x/f.jar"));
  EXPECT_EQ(outside.read("victim"), "keep me");
}

TEST(Download, RetriesA404ThreeTimesWithRealPauses) {
  FakeHttp server;
  server.route("GET", "/missing", [] { Reply r; r.status = 404; return r; }());
  TempDir dir;
  net::HttpClient client = quick_client(700ms);
  auto start = std::chrono::steady_clock::now();
  Result<void> r = download_file(client, {server.url("/missing"), dir / "a/b/f", std::nullopt, 5});
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "не удалось скачать " + server.url("/missing") + ": " + server.url("/missing") +
                                        ": HTTP 404 Not Found");
  EXPECT_EQ(server.count("/missing"), 3u);
  EXPECT_GE(elapsed, 4200ms);  // 0.7 + 1.4 + 2.1 s, the last pause included
}

TEST(Download, CreatesFolders) {
  FakeHttp server;
  server.route("GET", "/f", body("x"));
  TempDir dir;
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(download_file(quick_client(), {server.url("/f"), dir / "deep/er/f", sha1_hex("x"), 1}, counters, cancel));
  EXPECT_EQ(dir.read("deep/er/f"), "x");
  EXPECT_EQ(counters.done.load(), 1u);
}

// A status body is no file: without an expected digest it would replace a good one.
TEST(Download, OnlyA2xxAnswerIsTheFile) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {{204, "204 No Content"}, {206, "206 Partial Content"}, {300, "300 Multiple Choices"},
               {304, "304 Not Modified"}};
  for (const Case& c : cases) {
    FakeHttp server;
    Reply reply = body(c.status == 300 || c.status == 206 ? "some bytes" : "");
    reply.status = c.status;
    server.route("GET", "/f", reply);
    TempDir dir;
    dir.write("f", "good");
    Result<void> r = download_file(quick_client(), {server.url("/f"), dir / "f", std::nullopt, 4});
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(error_chain(r.error()), "не удалось скачать " + server.url("/f") + ": " + server.url("/f") + ": HTTP " + c.text);
    EXPECT_EQ(dir.read("f"), "good");
    EXPECT_EQ(server.count("/f"), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir / "f.part"));
  }
}

// Partial bytes of a download that finally failed are removed, whatever the cause.
TEST(Download, AFinalFailureLeavesNoPartFile) {
  FakeHttp server;
  Reply cut = body(std::string(100000, 'c'));
  cut.cut_after = 50000;
  cut.close_mid_body = true;
  server.route("GET", "/cut", cut);
  TempDir dir;
  // A folder opens as a file but cannot be read.
  std::filesystem::create_directories(dir / "a folder");
  struct Case {
    std::string url;
    const char* cause;
  } cases[] = {{server.url("/cut"), "closed mid-body"}, {(dir / "a folder").string(), "local source unreadable"}};
  for (const Case& c : cases) {
    ProgressCounters counters;
    std::atomic<bool> cancel{false};
    Result<void> r = download_file(quick_client(), {c.url, dir / "out/f", std::nullopt, 100000}, counters, cancel);
    ASSERT_FALSE(r) << c.cause;
    EXPECT_FALSE(std::filesystem::exists(dir / "out/f.part")) << c.cause;
    EXPECT_FALSE(std::filesystem::exists(dir / "out/f")) << c.cause;
  }
}

TEST(Download, FailedAttemptGivesBackItsBytes) {
  FakeHttp server;
  const std::string content(300000, 'z');
  std::atomic<int> calls{0};
  server.route("GET", "/flaky", [&](const test::RecordedRequest&) {
    Reply r = body(content);
    if (calls.fetch_add(1) == 0) {
      r.cut_after = 100000;  // the first attempt breaks off mid-body
      r.close_mid_body = true;
    }
    return r;
  });
  TempDir dir;
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  Result<void> r = download_file(quick_client(), {server.url("/flaky"), dir / "f", sha1_hex(content), 1}, counters, cancel);
  ASSERT_TRUE(r) << error_chain(r.error());
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(counters.doneBytes.load(), content.size());  // the broken attempt's bytes were taken back
  EXPECT_EQ(counters.done.load(), 1u);
}

TEST(Download, LocalSourcesGoThroughTheSameChecks) {
  TempDir dir;
  auto source = dir.write("my src/lib.jar", "local bytes");
  net::HttpClient client = quick_client();
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(download_file(client, {source.string(), dir / "out/a", sha1_hex("local bytes"), 0}, counters, cancel));
  EXPECT_EQ(dir.read("out/a"), "local bytes");
  std::string file_url = "file://" + (dir.path() / "my%20src/lib.jar").string();
  ASSERT_TRUE(download_file(client, {file_url, dir / "out/b", std::nullopt, 0}, counters, cancel));
  EXPECT_EQ(dir.read("out/b"), "local bytes");
  EXPECT_EQ(counters.doneBytes.load(), 22u);

  std::string missing = (dir / "nope.jar").string();
  Result<void> r = download_file(client, {missing, dir / "out/c", std::nullopt, 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()).rfind("не удалось скачать " + missing + ": нет файла " + missing + ": ", 0), 0u)
      << error_chain(r.error());
}

TEST(Download, CancelWhileABodyStreamsStopsTheBatch) {
  FakeHttp server;
  Reply slow = body(std::string(64 * 1024, 's'));
  slow.piece_size = 1024;
  slow.cut_after = 1024;  // then silent until the server stops: only the cancel ends it
  server.route("GET", "/slow", slow);
  TempDir dir;
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  std::vector<DownloadItem> items{{server.url("/slow"), dir / "slow.bin", std::nullopt, 65536}};
  std::thread raiser([&] {
    eventually([&] { return counters.doneBytes.load() > 0; });
    cancel = true;
  });
  Result<void> r = download_all(items, quick_client(), counters, cancel);
  raiser.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(r.error().links().size(), 1u);  // unwrapped
  EXPECT_FALSE(std::filesystem::exists(dir / "slow.bin.part"));
  EXPECT_FALSE(std::filesystem::exists(dir / "slow.bin"));
  EXPECT_EQ(counters.doneBytes.load(), 0u);
  EXPECT_EQ(server.count("/slow"), 1u);  // no retry after a cancellation
}

// A cancel must not wait for the server: neither for a head that has not come
// nor for a body that has stalled. The read limit here is far beyond the test
// run's own time limit, so a cancel that only acts when bytes arrive hangs the
// test instead of passing late.
TEST(Download, CancelReachesATransferWaitingForASilentServer) {
  struct Case {
    const char* what;
    Reply reply;
  };
  Reply held = body(std::string(4096, 'h'));
  held.delay_head = std::chrono::hours(1);
  Reply stalled = body(std::string(4096, 's'));
  stalled.cut_after = 100;  // then silence until the server stops
  for (const Case& c : {Case{"held head", held}, Case{"stalled body", stalled}}) {
    SCOPED_TRACE(c.what);
    FakeHttp server;
    server.route("GET", "/silent", c.reply);
    server.route("GET", "/ok", body("fine"));
    TempDir dir;
    net::HttpOptions options;
    options.read_timeout = std::chrono::hours(1);
    options.retry_pause = 1ms;
    auto client = net::build_http_client(options);
    ASSERT_TRUE(client);
    ProgressCounters counters;
    std::atomic<bool> cancel{false};
    std::vector<DownloadItem> items{{server.url("/ok"), dir / "ok", std::nullopt, 4},
                                    {server.url("/silent"), dir / "silent", std::nullopt, 4096}};
    std::thread raiser([&] {
      eventually([&] { return counters.done.load() == 1 && server.in_flight() == 1; });
      if (c.reply.cut_after < c.reply.body.size()) eventually([&] { return counters.doneBytes.load() > 4; });
      cancel = true;
    });
    Result<void> r = download_all(items, *client, counters, cancel);
    raiser.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_cancelled()) << r.error().debug();
    EXPECT_FALSE(std::filesystem::exists(dir / "silent.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "silent"));
    EXPECT_EQ(server.count("/silent"), 1u);
    // A fresh flag downloads again with the same client.
    std::atomic<bool> fresh{false};
    server.route("GET", "/silent", body("now"));
    EXPECT_TRUE(download_file(*client, {server.url("/silent"), dir / "silent", sha1_hex("now"), 3}, counters, fresh));
    EXPECT_EQ(dir.read("silent"), "now");
  }
}

// The retry pause does not hold a cancel back either.
TEST(Download, CancelCutsTheRetryPauseShort) {
  FakeHttp server;
  Reply missing;
  missing.status = 500;
  server.route("GET", "/f", missing);
  TempDir dir;
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  std::thread raiser([&] {
    eventually([&] { return server.count("/f") == 1; });
    cancel = true;
  });
  // A pause longer than the test run's limit: only the cancel can end it.
  Result<void> r = download_file(quick_client(std::chrono::hours(1)), {server.url("/f"), dir / "f", std::nullopt, 1},
                                 counters, cancel);
  raiser.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled()) << r.error().debug();
  EXPECT_EQ(server.count("/f"), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "f.part"));
}

TEST(Download, AtMostSixteenRunAtOnceInListOrder) {
  // Destroyed in turn: the gate opens (however the test ends), the server
  // stops and its handlers are done, and only then does the gate go.
  Gate gate;
  FakeHttp server;
  struct OpenAtEnd {
    Gate& gate;
    ~OpenAtEnd() { gate.release_all(); }
  } open_at_end{gate};
  for (int i = 0; i < 20; ++i) {
    server.route("GET", "/f" + std::to_string(i), [&gate, i](const test::RecordedRequest&) {
      gate.wait();
      return body("file " + std::to_string(i));
    });
  }
  TempDir dir;
  std::vector<DownloadItem> items;
  for (int i = 0; i < 20; ++i) {
    items.push_back({server.url("/f" + std::to_string(i)), dir / ("f" + std::to_string(i)), std::nullopt, 10});
  }
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  Result<void> r = ok();
  std::thread batch([&] { r = download_all(items, quick_client(), counters, cancel); });
  ASSERT_TRUE(eventually([&] { return server.in_flight() == 16; }));
  EXPECT_EQ(counters.total.load(), 20u);
  EXPECT_EQ(counters.totalBytes.load(), 200u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.requests().size(), 16u);
  for (int i = 16; i < 20; ++i) EXPECT_EQ(server.count("/f" + std::to_string(i)), 0u);
  gate.release_one();
  EXPECT_TRUE(eventually([&] { return server.requests().size() == 17; }));
  gate.release_all();
  batch.join();
  ASSERT_TRUE(r) << error_chain(r.error());
  EXPECT_EQ(server.max_in_flight(), 16);
  EXPECT_EQ(counters.done.load(), 20u);
  EXPECT_EQ(dir.read("f19"), "file 19");
}

TEST(Download, FirstFailureEndsTheBatchAndStopsTheOthers) {
  FakeHttp server;
  Reply missing;
  missing.status = 404;
  server.route("GET", "/bad", missing);
  Reply stuck = body(std::string(1000, 'x'));
  stuck.cut_after = 10;  // stalls until the server stops
  for (int i = 1; i < 20; ++i) server.route("GET", "/s" + std::to_string(i), stuck);
  TempDir dir;
  std::vector<DownloadItem> items{{server.url("/bad"), dir / "bad", std::nullopt, 1}};
  for (int i = 1; i < 20; ++i) items.push_back({server.url("/s" + std::to_string(i)), dir / std::to_string(i), std::nullopt, 1});
  ProgressCounters counters;
  std::atomic<bool> cancel{false};
  // A read time-out past the test's own limit: a batch that waited for the
  // stalled transfers instead of stopping them would hang the test.
  net::HttpOptions options = test::roomy_http_options(10ms);
  options.read_timeout = std::chrono::hours(1);
  Result<void> r = download_all(items, std::move(net::build_http_client(options)).value(), counters, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "не удалось скачать " + server.url("/bad") + ": " + server.url("/bad") +
                                        ": HTTP 404 Not Found");
  for (int i = 16; i < 20; ++i) EXPECT_EQ(server.count("/s" + std::to_string(i)), 0u) << i;
  EXPECT_LT(counters.done.load(), counters.total.load());
  // The stopped transfers took their partial files with them.
  for (int i = 1; i < 16; ++i) EXPECT_FALSE(std::filesystem::exists(dir / (std::to_string(i) + ".part"))) << i;
}

TEST(Download, EmptyBatchSucceeds) {
  ProgressCounters counters;
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(download_all({}, quick_client(), counters, cancel));
  EXPECT_EQ(counters.total.load(), 0u);
}

}  // namespace
}  // namespace arvolet
