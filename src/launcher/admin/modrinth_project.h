// Which file of a Modrinth project goes into a pack: the project, the first
// of its versions for the pack's game and loader, and that version's primary
// file. Only requests and reading; nothing is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json/dom.h"
#include "common/loader.h"
#include "common/net/http_client.h"

namespace arvolet {

// The file chosen for one project, with what the pack records of it.
struct ModrinthChoice {
  std::string title;     // the project's title, else the id asked for
  std::string folder;    // "mods", "resourcepacks" or "shaderpacks"
  std::string filename;  // a plain file name, checked
  std::string url;       // http(s), checked
  std::optional<std::string> sha1;  // the file's hashes.sha1 when a string
  std::uint64_t size = 0;           // the file's size when a non-negative integer
  std::optional<std::string> icon_url;  // the project's non-empty icon_url
  std::string version;  // the version's version_number, else ""
  // The project ids of the version's required dependencies, in order.
  std::vector<std::string> dependencies;

  // "<folder>/<filename>": the file's path below ws and its key in the pack.
  std::string key() const { return folder + "/" + filename; }
};

// The pack a choice is made for.
struct ModrinthTarget {
  std::string minecraft;
  Loader loader = Loader::Vanilla;
};

// Looks `project_id` up below `api_base` (modrinth_api_base): GET
// /project/{id}, then GET /project/{id}/version with game_versions and, but
// for shader packs, loaders (a shader pack without a fitting version is asked
// for again without any filter); the first version listed, its first primary
// file or else its first file. The id enters both paths as one
// percent-encoded segment. Fails, in this order, with get_json's error for
// the project; "{title}: такой тип проекта ({type}) в сборку не ставится"
// ({type} "?" when not a string); the version request's error unchanged
// (the client's error, "{url}: HTTP {status}" for 400..599, the body's error,
// or "некорректный JSON: {url}" over the reader's message when the body is
// no JSON array); "{title}: нет версии под Minecraft {minecraft} и
// {loader display name}"; "в версии нет файлов"; "нет имени файла";
// "странное имя файла: {name}" for a name with "/" or "\", "", "." or "..",
// a control character or ":", or one ending in ".part" (such a file would
// never be listed or shipped); "нет ссылки на файл"; "недопустимый адрес в
// ответе сервера: {url}" for a file URL that is not http(s). Raising `abort`
// (when given) stops the request under way, which then fails with "запрос
// {url} прерван". Blocks for the requests; any thread.
Result<ModrinthChoice> choose_modrinth_file(const net::HttpClient& http, const std::string& api_base,
                                            std::string_view project_id, const ModrinthTarget& target,
                                            const std::atomic<bool>* abort = nullptr);

// The project reply of GET /project/{id} read: the title (else
// `project_id`), the folder of its "project_type" and a non-empty icon_url.
// Fails with "{title}: такой тип проекта ({type}) в сборку не ставится" as
// choose_modrinth_file does. Pure; any thread.
Result<ModrinthChoice> modrinth_project_choice(const json::Value& project, std::string_view project_id);

// The version list's first version read into `choice` (whose title and
// folder modrinth_project_choice gave): version, filename, url, sha1, size
// and dependencies, failing from "нет версии под Minecraft" on as
// choose_modrinth_file does. Pure; any thread.
Result<void> modrinth_version_choice(const std::vector<json::Value>& versions, const ModrinthTarget& target,
                                     ModrinthChoice& choice);

// Readers of loosely typed reply fields, where a value of another kind means
// "none". Pure; any thread.
// The member `key` of `object` when it is a string, else nullptr (also when
// `object` is no object).
const std::string* reply_string(const json::Value& object, std::string_view key);
// The member `key` when it is a non-negative integer, else 0 (a fraction, a
// negative number, a number past 64 bits, another kind, no member).
std::uint64_t reply_count(const json::Value& object, std::string_view key);

}  // namespace arvolet
