#include "packer/config.h"

#include "common/files.h"
#include "common/json/dom.h"
#include "common/text/unicode.h"

namespace arvolet {

Result<void> from_json(const json::Value& v, OptionalConfig& out) {
  json::Record r(v, "struct OptionalConfig");
  r.required("id", out.id)
      .required("name", out.name)
      .optional("description", out.description)
      .optional("default", out.defaultOn)
      .required("files", out.files);
  return r.finish();
}

Result<void> from_json(const json::Value& v, ProfileConfig& out) {
  out.include = {"mods", "config", "defaultconfigs", "kubejs", "resourcepacks", "shaderpacks", "options.txt",
                 "servers.dat"};
  out.strict = {"mods"};
  out.once = {"options.txt", "servers.dat"};
  out.libraryExclude = default_library_exclude();
  json::Record r(v, "struct ProfileConfig");
  r.required("id", out.id)
      .required("title", out.title)
      .optional("description", out.description)
      .required("workspace", out.workspace)
      .required("version", out.version)
      .optional("include", out.include)
      .optional("strict", out.strict)
      .optional("once", out.once)
      .optional("exclude", out.exclude)
      .optional("optionals", out.optionals)
      .optional("server", out.server)
      .optional("recommendedRamMb", out.recommendedRamMb)
      .optional("jvmArgs", out.jvmArgs)
      .optional("background", out.background)
      .optional("libraryExclude", out.libraryExclude);
  return r.finish();
}

}  // namespace arvolet

namespace arvolet::packer {

namespace fs = std::filesystem;

const std::string_view kSampleConfig = R"json({
  "name": "Brakmoor",
  "message": "Добро пожаловать! Сервер работает по вечерам.",
  "output": "out",
  "modrinth": true,
  "auth": null,
  "profiles": [
    {
      "id": "main",
      "title": "Основная сборка",
      "description": "Выживание с друзьями",
      "workspace": "workspaces/main",
      "version": "ВПИШИ_СЮДА_ID_ВЕРСИИ_ИЗ_packer_install",
      "include": ["mods", "config", "defaultconfigs", "kubejs", "resourcepacks", "shaderpacks", "options.txt", "servers.dat"],
      "strict": ["mods"],
      "once": ["options.txt", "servers.dat"],
      "exclude": [],
      "optionals": [
        {
          "id": "shaders",
          "name": "Шейдеры",
          "description": "Iris и шейдерпаки, нужна мощная видеокарта",
          "default": false,
          "files": ["mods/iris-*.jar", "shaderpacks/**"]
        }
      ],
      "server": null,
      "background": null,
      "recommendedRamMb": 4096,
      "jvmArgs": []
    }
  ]
}
)json";

std::string_view default_output() { return "out"; }

Result<void> from_json(const json::Value& v, AuthPackerConfig& out) {
  json::Record r(v, "struct AuthPackerConfig");
  r.required("url", out.url).optional("injector", out.injector);
  return r.finish();
}

Result<void> from_json(const json::Value& v, PackerConfig& out) {
  json::Record r(v, "struct PackerConfig");
  r.required("name", out.name)
      .optional("message", out.message)
      .optional("launcher", out.launcher)
      .optional("auth", out.auth)
      .optional("output", out.output)
      .optional("modrinth", out.modrinth)
      .required("profiles", out.profiles);
  return r.finish();
}

Result<LoadedConfig> read_packer_config(const fs::path& path) {
  const std::string shown = path_utf8(path);
  auto text = read_file(path);
  if (text && valid_utf8(*text) != *text) text = Error::msg("stream did not contain valid UTF-8");
  if (!text) return std::move(text).error().wrap("нет " + shown + ": создай его командой `packer init`");

  LoadedConfig loaded;
  auto doc = json::parse(*text);
  if (!doc) return std::move(doc).error().wrap("ошибка в " + shown);
  json::SkippedKeys skipped;
  if (auto r = from_json(*doc, loaded.config); !r) return std::move(r).error().wrap("ошибка в " + shown);
  for (const json::SkippedKey& key : skipped.keys()) {
    loaded.warnings.push_back("внимание: в " + shown + " неизвестный ключ «" + key.key + "» (строка " +
                              std::to_string(key.pos.line) + ", столбец " + std::to_string(key.pos.column) +
                              ") пропущен — может быть, «" + key.nearest + "»?");
  }
  loaded.base = path.parent_path();
  if (loaded.base.empty()) loaded.base = ".";
  return loaded;
}

}  // namespace arvolet::packer
