// Publishing an administered pack: its work folder built with the build core,
// the objects the pack server lacks uploaded one after another, then the
// profile's summary and manifest sent. Nothing is written on the author's
// disk.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/profile_config.h"
#include "common/error.h"
#include "common/json/write.h"
#include "common/net/endpoints.h"
#include "launcher/admin/admin_pack.h"
#include "launcher/admin/admin_progress.h"
#include "launcher/admin/scan.h"
#include "launcher/app/app_handle.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// The names of the entries whose rule is `rule`, in scan order, as they are
// (no glob escaping). Pure.
std::vector<std::string> names_with_rule(const std::vector<ScanEntry>& entries, PackRule rule);

// One group per optional entry that holds files, in scan order: id = the name
// with every "." as "-", name "Текстуры" for resourcepacks, "Шейдеры" for
// shaderpacks, else the name; off by default; the one pattern matching the
// entry. Two entries giving one id fail with "папки «{}» и «{}» дают одну
// группу «{}»" (the names, then the id): one group would take the other's
// files. Pure.
Result<std::vector<OptionalConfig>> optional_groups_from_scan(const std::vector<ScanEntry>& entries);

// The build core's input for `pack` and the scan of its work folder: the
// groups, id, title, description, workspace "ws", the version (its versionId),
// include (every entry not skipped), strict, once, server, recommended memory
// and the default libraryExclude. The glob lists (include, once, the groups'
// files) hold each name escaped to match only itself (escape_glob); strict
// holds the plain names. Fails with the groups' error, then with
// "загрузчик для сборки не установлен" when the pack has no versionId. Pure.
Result<ProfileConfig> publish_profile_config(const AdminPack& pack, const std::vector<ScanEntry>& entries);

// What a run may be given besides the pack; the defaults are the program's.
struct PublishOptions {
  // The vendor and Modrinth hosts of the build.
  net::Endpoints endpoints = net::endpoints();
  // The limit of one object's upload, whole exchange (a test seam).
  std::chrono::milliseconds upload_limit = std::chrono::hours(1);
  // Where the build core prints its lines; none: the process's streams.
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// Publishes the pack `id` as its profile: admin_auth, the pack's meta.json and
// scan, the build (reported as "Собираю сборку: хеши, библиотеки, поиск модов
// на Modrinth"), the server's list of missing objects ("Сверяю с сервером"),
// their uploads with a ticker ("Загружаю на сервер {n} файлов", bytes so far of
// the total), stopped before "Публикую" (total of total), and the final PUT.
// Fails with the first step's error: admin_auth's, read_pack_meta's, the
// scan's, the config's, the build's, the HTTP layer's, check_admin_response's;
// "некорректный JSON: {url}" over the reader's message for a missing list that
// is not an array of strings; "сервер просит файл {sha1}, которого нет в
// сборке" before any upload; "нет файла {path}" over the system's message;
// "файл {path} изменился после сборки" when an object's length or SHA-1 is no
// longer the built one (its transfer is then broken off before its last
// piece). A failure before the final PUT never sends it; uploaded objects stay
// on the server. Does not touch `busy`. Blocks: a worker thread.
Result<void> publish_pack(AppState& state, std::string_view id, const AdminProgress& progress,
                          const PublishOptions& options = {});

// The command body: takes `busy` (refusing with "Сейчас идёт другая задача"
// alone, the flag left to its holder), runs publish_pack with progress events
// through `app`, frees `busy` however it ends. Answers null. Blocks: a worker
// thread.
Result<json::Ordered> admin_publish(AppState& state, const std::shared_ptr<AppHandle>& app, const std::string& id,
                                    const PublishOptions& options = {});

}  // namespace arvolet
