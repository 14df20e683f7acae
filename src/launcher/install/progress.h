#pragma once
// "progress" events of one play run: the payload, and the sink the pipeline
// reports through. Nothing else sends "progress".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/json/write.h"
#include "launcher/app/app_handle.h"

namespace arvolet {

// One report; written to JSON in this field order.
struct ProgressEvent {
  std::string stage;
  std::string text;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t doneBytes = 0;
  std::uint64_t totalBytes = 0;
};

// The stages and their texts, in the order a run reaches them.
namespace stage {
struct Stage {
  std::string_view id;
  std::string_view text;
};
inline constexpr Stage kAuth{"auth", "Проверка аккаунта"};
inline constexpr Stage kManifest{"manifest", "Получение сборки"};
inline constexpr Stage kJava{"java", "Подготовка Java"};
inline constexpr Stage kAssets{"assets", "Получение списка ресурсов"};
inline constexpr Stage kCheck{"check", "Проверка файлов"};
inline constexpr Stage kDownload{"download", "Загрузка файлов"};
inline constexpr Stage kLaunch{"launch", "Запуск игры"};
}  // namespace stage

// The event's payload: six keys in field order, counts as exact integers.
// Pure; any thread.
json::Ordered to_json(const ProgressEvent& e);

// Sends "progress" with `e` to every page. Never fails. Any thread.
void emit_progress(AppHandle& app, const ProgressEvent& e);

// The run's callback. Copies share one application handle; calls need no lock
// and never fail. Any thread.
class ProgressSink {
 public:
  explicit ProgressSink(std::shared_ptr<AppHandle> app) : app_(std::move(app)) {}

  void operator()(ProgressEvent e) const;
  // A stage without counts.
  void operator()(const stage::Stage& s) const;
  // A stage with counts.
  void operator()(const stage::Stage& s, std::uint64_t done, std::uint64_t total, std::uint64_t done_bytes = 0,
                  std::uint64_t total_bytes = 0) const;

 private:
  std::shared_ptr<AppHandle> app_;
};

}  // namespace arvolet
