#include "launcher/install/progress.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/recording_app.h"

namespace arvolet {
namespace {

TEST(Progress, PayloadIsCompactOrderedRawUtf8) {
  auto app = std::make_shared<test::RecordingApp>();
  ProgressSink sink(app);
  sink(stage::kAuth);
  sink(ProgressEvent{"download", "Загрузка \"файлов\"\\\n", 18446744073709551615ull, 9007199254740993ull, 1, 2});
  auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "progress");
  EXPECT_EQ(events[0].payload,
            R"({"stage":"auth","text":"Проверка аккаунта","done":0,"total":0,"doneBytes":0,"totalBytes":0})");
  EXPECT_EQ(events[1].payload,
            R"({"stage":"download","text":"Загрузка \"файлов\"\\\n","done":18446744073709551615,)"
            R"("total":9007199254740993,"doneBytes":1,"totalBytes":2})");
}

}  // namespace
}  // namespace arvolet
