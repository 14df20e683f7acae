#include "launcher/admin/modrinth_project.h"

#include "authoring/modrinth_api.h"
#include "common/json/record.h"
#include "common/json/write.h"
#include "common/net/fetch.h"
#include "common/net/url_encode.h"
#include "common/pack_path.h"

namespace arvolet {

namespace {

// The workspace folder of a Modrinth project type, or nullptr.
const char* folder_of(const std::string* type) {
  if (!type) return nullptr;
  if (*type == "mod") return "mods";
  if (*type == "resourcepack") return "resourcepacks";
  if (*type == "shader") return "shaderpacks";
  return nullptr;
}

// A name that may not become a file below the pack's folder, nor one on
// the players' machines, Windows among them.
bool strange_file_name(std::string_view name) { return !portable_name(name) || name.ends_with(".part"); }

// GET `url` answered by a JSON array, failing as the HTTP layer words it.
Result<std::vector<json::Value>> version_list(const net::HttpClient& http, const std::string& url,
                                              const std::atomic<bool>* abort) {
  net::HttpRequest request;
  request.url = url;
  request.abort = abort;
  auto reply = http.send(request);
  if (!reply) return std::move(reply).error();
  if (reply->status >= 400 && reply->status <= 599) return net::status_error(url, reply->status);
  if (!reply->body) return std::move(reply->body).error();
  auto versions = json::parse_as<std::vector<json::Value>>(*reply->body);
  if (!versions) return std::move(versions).error().wrap("некорректный JSON: " + url);
  return versions;
}

// The first file marked primary, else the first; files is a non-empty array.
const json::Value& primary_file(const std::vector<json::Value>& files) {
  for (const json::Value& file : files) {
    const json::Value* primary = file.find("primary");
    if (primary && primary->kind() == json::Kind::Bool && primary->as_bool()) return file;
  }
  return files.front();
}

std::vector<std::string> required_dependencies(const json::Value& version) {
  std::vector<std::string> out;
  const json::Value* deps = version.find("dependencies");
  if (!deps || deps->kind() != json::Kind::Array) return out;
  for (const json::Value& dep : deps->items()) {
    const std::string* type = reply_string(dep, "dependency_type");
    const std::string* id = reply_string(dep, "project_id");
    if (type && *type == "required" && id) out.push_back(*id);
  }
  return out;
}

}  // namespace

const std::string* reply_string(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->kind() == json::Kind::String ? &v->as_string() : nullptr;
}

std::uint64_t reply_count(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->kind() == json::Kind::Unsigned ? v->as_unsigned() : 0;
}

Result<ModrinthChoice> modrinth_project_choice(const json::Value& project, std::string_view project_id) {
  ModrinthChoice choice;
  const std::string* title = reply_string(project, "title");
  choice.title = title ? *title : std::string(project_id);
  const std::string* type = reply_string(project, "project_type");
  const char* folder = folder_of(type);
  if (!folder) {
    return Error::msg(choice.title + ": такой тип проекта (" + (type ? *type : std::string("?")) +
                      ") в сборку не ставится");
  }
  choice.folder = folder;
  const std::string* icon = reply_string(project, "icon_url");
  if (icon && !icon->empty()) choice.icon_url = *icon;
  return choice;
}

Result<void> modrinth_version_choice(const std::vector<json::Value>& versions, const ModrinthTarget& target,
                                     ModrinthChoice& choice) {
  if (versions.empty()) {
    return Error::msg(choice.title + ": нет версии под Minecraft " + target.minecraft + " и " +
                      std::string(loader_display_name(target.loader)));
  }
  const json::Value& version = versions.front();
  const std::string* number = reply_string(version, "version_number");
  if (number) choice.version = *number;

  const json::Value* files = version.find("files");
  if (!files || files->kind() != json::Kind::Array || files->items().empty()) {
    return Error::msg("в версии нет файлов");
  }
  const json::Value& file = primary_file(files->items());
  const std::string* filename = reply_string(file, "filename");
  if (!filename) return Error::msg("нет имени файла");
  if (strange_file_name(*filename)) return Error::msg("странное имя файла: " + *filename);
  choice.filename = *filename;

  const std::string* url = reply_string(file, "url");
  if (!url) return Error::msg("нет ссылки на файл");
  // What a reply names is fetched: never a file of this machine.
  if (auto allowed = net::require_http_url(*url); !allowed) return std::move(allowed).error();
  choice.url = *url;
  if (const json::Value* hashes = file.find("hashes")) {
    if (const std::string* sha1 = reply_string(*hashes, "sha1")) choice.sha1 = *sha1;
  }
  choice.size = reply_count(file, "size");
  choice.dependencies = required_dependencies(version);
  return ok();
}

Result<ModrinthChoice> choose_modrinth_file(const net::HttpClient& http, const std::string& api_base,
                                            std::string_view project_id, const ModrinthTarget& target,
                                            const std::atomic<bool>* abort) {
  // An id from a reply (a dependency's) is text of the server's choosing:
  // one escaped segment keeps it inside the project's path.
  const std::string project_url = api_base + "/project/" + net::path_segment(project_id);
  auto project = net::get_json<json::Value>(http, project_url, abort);
  if (!project) return std::move(project).error();
  auto chosen = modrinth_project_choice(*project, project_id);
  if (!chosen) return std::move(chosen).error();
  ModrinthChoice& choice = *chosen;

  std::vector<std::pair<std::string, std::string>> filters;
  std::string game_versions = "[";
  json::append_string(game_versions, target.minecraft);
  filters.emplace_back("game_versions", game_versions + "]");
  if (choice.folder == "mods") filters.emplace_back("loaders", modrinth_loaders_json(target.loader));
  if (choice.folder == "resourcepacks") filters.emplace_back("loaders", R"(["minecraft"])");

  const std::string versions_url = project_url + "/version";
  auto versions = version_list(http, versions_url + "?" + net::form_query(filters), abort);
  if (!versions) return std::move(versions).error();
  if (versions->empty() && choice.folder == "shaderpacks") {
    // Shader packs rarely name game versions: any version will do.
    versions = version_list(http, versions_url, abort);
    if (!versions) return std::move(versions).error();
  }
  if (auto r = modrinth_version_choice(*versions, target, choice); !r) return std::move(r).error();
  return chosen;
}

}  // namespace arvolet
