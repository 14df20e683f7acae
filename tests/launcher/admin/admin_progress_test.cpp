#include "launcher/admin/admin_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/recording_app.h"

namespace arvolet {
namespace {

using namespace std::chrono_literals;

TEST(AdminProgress, EmitsTheEventWithItsKeysInOrder) {
  auto app = std::make_shared<test::RecordingApp>();
  AdminProgress progress = emit_admin_progress(app);
  (*progress)("Публикую", 0, 0);
  (*progress)("Загружаю на сервер 3 файлов", 18'446'744'073'709'551'615u, 7);
  auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "admin-progress");
  EXPECT_EQ(events[0].payload, R"({"text":"Публикую","done":0,"total":0})");
  EXPECT_EQ(events[1].payload, R"({"text":"Загружаю на сервер 3 файлов","done":18446744073709551615,"total":7})");
}

TEST(AdminProgress, TickerReportsAtOnceThenPeriodicallyUntilStopped) {
  auto app = std::make_shared<test::RecordingApp>();
  auto counters = std::make_shared<ProgressCounters>();
  counters->doneBytes = 5;
  ProgressTicker ticker(emit_admin_progress(app), "Загружаю", counters, 100, 20ms);
  // Deadlines only keep a broken ticker from hanging the case.
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (app->events().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(app->events().empty());
  EXPECT_EQ(app->events()[0].payload, R"({"text":"Загружаю","done":5,"total":100})");
  counters->doneBytes = 60;
  while (app->events().back().payload.find("\"done\":60") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_NE(app->events().back().payload.find("\"done\":60"), std::string::npos);
  ticker.stop();
  auto after_stop = app->events().size();
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(app->events().size(), after_stop);
  ticker.stop();  // a second stop is harmless
}

TEST(AdminProgress, TheDefaultTickerRunsEveryTwoHundredMilliseconds) {
  auto app = std::make_shared<test::RecordingApp>();
  // At once, then two pauses: never sooner than 400 ms, however fast the
  // machine; a slow one only makes it later.
  auto start = std::chrono::steady_clock::now();
  auto ticker = progress_ticker(emit_admin_progress(app), "x", std::make_shared<ProgressCounters>(), 0);
  auto deadline = start + 120s;
  while (app->events().size() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  auto took = std::chrono::steady_clock::now() - start;
  ticker->stop();
  ASSERT_GE(app->events().size(), 3u);
  EXPECT_GE(took, 400ms);
}

}  // namespace
}  // namespace arvolet
