#include "launcher/commands/table.h"

#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/net/endpoints.h"
#include "launcher/account/account_commands.h"
#include "launcher/account/textures.h"
#include "launcher/admin/add_file.h"
#include "launcher/admin/admin_client.h"
#include "launcher/admin/admin_pack.h"
#include "launcher/admin/admin_progress.h"
#include "launcher/admin/create.h"
#include "launcher/admin/import.h"
#include "launcher/admin/listings.h"
#include "launcher/admin/modrinth_add.h"
#include "launcher/admin/modrinth_search.h"
#include "launcher/admin/pack_edit.h"
#include "launcher/admin/publish.h"
#include "launcher/admin/published.h"
#include "launcher/admin/scan.h"
#include "launcher/commands/local.h"
#include "launcher/launch/play.h"
#include "launcher/pack/background.h"
#include "launcher/pack/load_pack.h"
#include "launcher/status/server_status.h"

namespace arvolet {

namespace {

using Ctx = CommandContext;

Result<json::Ordered> value(json::Ordered v) { return v; }

// JSON null for a body that answers nothing, or its error.
Result<json::Ordered> null_or(Result<void> done) {
  if (!done) return std::move(done).error();
  return json::Ordered(nullptr);
}

// The service addresses a test put into the shell's state, else the program's.
net::Endpoints endpoints_of(AppHandle& app) {
  auto placed = app.managed_state().get<net::Endpoints>();
  return placed ? *placed : net::endpoints();
}

// Runs `body` with the taken arguments, or answers the first one, in table
// order, that could not be taken.
template <class F, class... A>
Result<json::Ordered> with(F&& body, Result<A>... args) {
  std::optional<Error> first;
  ((first || args.has_value() ? void() : void(first = args.error())), ...);
  if (first) return std::move(*first);
  return body(std::move(args).value()...);
}

std::vector<Command> build_table() {
  constexpr auto M = RunsOn::MainThread;
  constexpr auto T = RunsOn::Task;
  constexpr auto E = Render::ErrorText;
  constexpr auto C = Render::Chain;
  return {
      {"get_settings", M, C, [](const Ctx& c) { return value(get_settings(c.state)); }},
      {"save_settings", M, E,
       [](const Ctx& c) {
         return with([&](Settings s) { return save_settings(c.state, std::move(s)); },
                     c.args.record<Settings>("settings"));
       }},
      {"system_info", M, C, [](const Ctx& c) { return value(system_info(c.state)); }},
      {"load_pack", T, C, [](const Ctx& c) { return value(load_pack_result_to_json(load_pack(c.state))); }},
      {"play", T, E,
       [](const Ctx& c) {
         return with(
             [&](std::string id, bool full_check) -> Result<json::Ordered> {
               if (auto r = play(c.app, c.app->managed_state().get<AppState>(), id, full_check,
                                PlayStages::for_app(*c.app));
                   !r)
                 return std::move(r).error();
               return json::Ordered(nullptr);
             },
             c.args.string("profileId"), c.args.boolean("fullCheck"));
       }},
      {"cancel_task", M, C, [](const Ctx& c) { return value(cancel_task(c.state)); }},
      {"kill_game", M, C, [](const Ctx& c) { return value(kill_game(c.state)); }},
      {"is_game_running", M, C, [](const Ctx& c) { return value(is_game_running(c.state)); }},
      {"open_folder", M, C,
       [](const Ctx& c) {
         return with([&](std::optional<std::string> id) { return open_folder(c.state, *c.app, id); },
                     c.args.optional_string("profileId"));
       }},
      {"profile_background", T, E,
       [](const Ctx& c) {
         return with([&](std::string id) { return profile_background(c.state, id); }, c.args.string("profileId"));
       }},
      {"server_status", T, E,
       [](const Ctx& c) {
         return with(
             [](std::string address) -> Result<json::Ordered> {
               auto status = server_status(address);
               if (!status) return std::move(status).error();
               return to_json(*status);
             },
             c.args.string("address"));
       }},
      {"account_get", M, C, [](const Ctx& c) { return value(account_get(c.state)); }},
      {"account_login", T, E,
       [](const Ctx& c) {
         return with([&](std::string user, std::string pass) { return account_login(c.state, user, pass); },
                     c.args.string("username"), c.args.string("password"));
       }},
      {"account_register", T, E,
       [](const Ctx& c) {
         return with(
             [&](std::string user, std::string pass, std::optional<std::string> invite) {
               return account_register(c.state, user, pass, invite);
             },
             c.args.string("username"), c.args.string("password"), c.args.optional_string("inviteCode"));
       }},
      {"account_logout", T, E, [](const Ctx& c) { return account_logout(c.state); }},
      {"account_textures", T, E, [](const Ctx& c) { return account_textures(c.state); }},
      {"account_upload", T, E,
       [](const Ctx& c) {
         return with(
             [&](TextureKind kind, std::string data, bool slim) { return account_upload(c.state, kind, data, slim); },
             c.args.texture_kind("kind"), c.args.bytes("data"), c.args.boolean("slim"));
       }},
      {"account_reset", T, E,
       [](const Ctx& c) {
         return with([&](TextureKind kind) { return account_reset(c.state, kind); }, c.args.texture_kind("kind"));
       }},
      {"admin_check", T, C, [](const Ctx& c) { return value(admin_check(c.state)); }},
      {"admin_list", M, C,
       [](const Ctx& c) {
         return value(admin_list_result(c.state.data_dir(), published_pack_ids(c.state),
                                        [&] { return loaded_profiles(c.state); }));
       }},
      {"admin_versions", T, C,
       [](const Ctx& c) -> Result<json::Ordered> {
         auto ids = admin_versions(c.state.http(), endpoints_of(*c.app));
         if (!ids) return std::move(ids).error();
         return json::Ordered(*ids);
       }},
      {"admin_create", T, C,
       [](const Ctx& c) {
         return with(
             [&](NewPack pack) -> Result<json::Ordered> {
               auto made = admin_create(c.state, pack, emit_admin_progress(c.app), endpoints_of(*c.app));
               if (!made) return std::move(made).error();
               return admin_pack_to_json(*made);
             },
             c.args.record<NewPack>("pack"));
       }},
      {"admin_get", M, C,
       [](const Ctx& c) {
         return with([&](std::string id) { return admin_get_result(c.state.data_dir(), id, published_pack_ids(c.state)); },
                     c.args.string("id"));
       }},
      {"admin_save", M, C,
       [](const Ctx& c) {
         return with([&](AdminPack pack) { return null_or(admin_save(c.state.data_dir(), pack)); },
                     c.args.record<AdminPack>("pack"));
       }},
      {"admin_scan", M, C,
       [](const Ctx& c) {
         return with([](std::string path) { return admin_scan_result(utf8_path(path)); }, c.args.string("path"));
       }},
      {"admin_import", T, C,
       [](const Ctx& c) {
         return with(
             [&](std::string id, std::string source, std::vector<std::string> names) {
               return null_or(admin_import(c.state.data_dir(), id, utf8_path(source), std::move(names)));
             },
             c.args.string("id"), c.args.string("source"), c.args.strings("names"));
       }},
      {"admin_add_file", M, C,
       [](const Ctx& c) -> Result<json::Ordered> {
         auto folder = admin_add_file(c.state.data_dir(), c.args.raw());
         if (!folder) return std::move(folder).error();
         return json::Ordered(*folder);
       }},
      {"admin_remove", M, C,
       [](const Ctx& c) {
         return with(
             [&](std::string id, std::string path) { return null_or(admin_remove(c.state.data_dir(), id, path)); },
             c.args.string("id"), c.args.string("path"));
       }},
      {"admin_modrinth_search", T, C,
       [](const Ctx& c) {
         return with(
             [&](std::string id, std::string query, std::string kind) -> Result<json::Ordered> {
               auto hits = admin_modrinth_search(c.state, id, query, kind, endpoints_of(*c.app));
               if (!hits) return std::move(hits).error();
               json::Ordered rows = json::Ordered::array();
               for (const ModrinthHit& hit : *hits) rows.push_back(modrinth_hit_to_json(hit));
               return rows;
             },
             c.args.string("id"), c.args.string("query"), c.args.string("kind"));
       }},
      {"admin_modrinth_add", T, C,
       [](const Ctx& c) {
         return with(
             [&](std::string id, std::string project) -> Result<json::Ordered> {
               auto titles = admin_modrinth_add(c.state, id, project, endpoints_of(*c.app));
               if (!titles) return std::move(titles).error();
               return json::Ordered(*titles);
             },
             c.args.string("id"), c.args.string("projectId"));
       }},
      {"admin_publish", T, C,
       [](const Ctx& c) {
         return with(
             [&](std::string id) {
               PublishOptions options;
               options.endpoints = endpoints_of(*c.app);
               return admin_publish(c.state, c.app, id, options);
             },
             c.args.string("id"));
       }},
      {"admin_delete", T, C,
       [](const Ctx& c) {
         return with([&](std::string id) { return admin_delete(c.state, id); }, c.args.string("id"));
       }},
      {"admin_set_meta", T, C,
       [](const Ctx& c) {
         return with([&](std::string name, std::string message) { return admin_set_meta(c.state, name, message); },
                     c.args.string("name"), c.args.string("message"));
       }},
      {"startup_notices", M, C, [](const Ctx& c) { return value(startup_notices(c.state)); }},
  };
}

}  // namespace

std::string render_error(Render render, const Error& e) {
  return render == Render::ErrorText ? error_text(e) : error_chain(e);
}

std::span<const Command> command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

}  // namespace arvolet
