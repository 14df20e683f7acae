#include "launcher/install/ticker.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/recording_app.h"

namespace arvolet {
namespace {

using namespace std::chrono_literals;
using Clock = CheckReporter::Clock;

TEST(Ticker, CheckReportsAfterMoreThan100msAndForTheLastFile) {
  struct Case {
    const char* name;
    std::vector<std::chrono::nanoseconds> completions;  // since the check began
    std::vector<std::uint64_t> reported;                 // `done` of each event
  } cases[] = {
      {"quick check: only the final event", {1ms, 2ms, 3ms}, {3}},
      {"exactly 100 ms is not more", {100ms, 100ms, 160ms}, {3}},
      {"100 ms and 1 ns is", {100ms + 1ns, 150ms, 160ms}, {1, 3}},
      {"measured from the last report", {101ms, 201ms, 201ms, 250ms}, {1, 4}},
      {"each slow completion", {200ms, 400ms, 600ms}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    auto app = std::make_shared<test::RecordingApp>();
    ProgressSink sink(app);
    const Clock::time_point start{};
    Clock::time_point now = start;
    CheckReporter reporter(sink, c.completions.size(), [&] { return now; });
    std::uint64_t done = 0;
    for (auto at : c.completions) {
      now = start + at;
      reporter.completed(++done);
    }
    std::vector<std::string> expected;
    for (std::uint64_t d : c.reported) {
      expected.push_back(R"({"stage":"check","text":"Проверка файлов","done":)" + std::to_string(d) +
                         ",\"total\":" + std::to_string(c.completions.size()) + R"(,"doneBytes":0,"totalBytes":0})");
    }
    std::vector<std::string> got;
    for (auto& e : app->events()) got.push_back(e.payload);
    EXPECT_EQ(got, expected) << c.name;
  }
}

TEST(Ticker, DownloadTickerSendsAtOnceThenEachPauseAndNothingAfterStop) {
  auto app = std::make_shared<test::RecordingApp>();
  ProgressSink sink(app);
  ProgressCounters counters;
  counters.total = 4;
  counters.done = 1;
  counters.totalBytes = 400;
  counters.doneBytes = 150;
  {
    DownloadTicker ticker(sink, counters, 20ms);
    // Wait for three ticks rather than a fixed time, so a loaded machine cannot fail it.
    const auto deadline = Clock::now() + 120s;
    while (app->events().size() < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ticker.stop();
    const auto stopped = app->events().size();
    EXPECT_GE(stopped, 3u);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(app->events().size(), stopped);  // no final event, no more ticks
  }
  EXPECT_EQ(app->events().front().payload,
            R"({"stage":"download","text":"Загрузка файлов","done":1,"total":4,"doneBytes":150,"totalBytes":400})");
}

TEST(Ticker, StopEndsThePauseAtOnce) {
  auto app = std::make_shared<test::RecordingApp>();
  ProgressCounters counters;
  // A pause past the case's time limit: a stop that did not wake it would hang.
  DownloadTicker ticker(ProgressSink(app), counters, std::chrono::hours(1));
  const auto deadline = Clock::now() + 120s;
  while (app->events().empty() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ticker.stop();
  EXPECT_EQ(app->events().size(), 1u);
}

}  // namespace
}  // namespace arvolet
