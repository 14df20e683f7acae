#include "launcher/admin/create.h"

#include <optional>
#include <system_error>

#include "authoring/console.h"
#include "authoring/install/install.h"
#include "common/files.h"
#include "common/formats/version.h"
#include "common/net/fetch.h"
#include "common/text/white_space.h"
#include "launcher/admin/installer_java.h"
#include "launcher/admin/pack_id.h"
#include "launcher/admin/pack_store.h"
#include "launcher/admin/published.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxVersions = 80;

void report(const AdminProgress& progress, std::string_view text) {
  if (progress && *progress) (*progress)(text, 0, 0);
}

// Everything after the id was reserved; the caller removes the folder when
// this fails.
Result<AdminPack> fill_pack(AppState& state, const NewPack& pack, const ReservedPack& reserved, std::string title,
                            const AdminProgress& progress, const net::Endpoints& endpoints) {
  const fs::path ws = reserved.dir / "ws";
  std::string java = "java";  // not used by the loaders without an installer
  if (pack.loader == Loader::Forge || pack.loader == Loader::NeoForge) {
    report(progress, "Готовлю Java для установщика");
    auto program = prepare_installer_java(
        {state.http(), endpoints, state.data_dir(), ws, pack.minecraft, state.cancel()});
    if (!program) return std::move(program).error();
    java = path_utf8(*program);
  }

  report(progress, "Ставлю Minecraft " + pack.minecraft + " и загрузчик");
  // The launcher has no console: the installation's lines go to our own streams.
  GameInstall install{ws, pack.minecraft, pack.loader, std::nullopt, std::move(java)};
  auto version_id = install_game(state.http(), endpoints, process_console(), install);
  if (!version_id) return std::move(version_id).error();

  std::error_code ec;
  for (const char* folder : {"mods", "config", "resourcepacks", "shaderpacks"}) {
    fs::create_directories(ws / folder, ec);
    if (ec) return io_error(ec);
  }

  AdminPack made;
  made.id = reserved.id;
  made.title = std::move(title);
  made.minecraft = pack.minecraft;
  made.loader = pack.loader;
  made.versionId = std::move(*version_id);
  if (auto saved = save_pack_meta(state.data_dir(), made); !saved) return std::move(saved).error();
  return made;
}

}  // namespace

Result<std::vector<std::string>> admin_versions(const net::HttpClient& http, const net::Endpoints& endpoints) {
  auto list = net::get_json<VersionManifest>(http, version_list_url(endpoints));
  if (!list) return std::move(list).error();
  std::vector<std::string> ids;
  for (VersionManifestEntry& entry : list->versions) {
    if (entry.type != "release") continue;
    ids.push_back(std::move(entry.id));
    if (ids.size() == kMaxVersions) break;
  }
  return ids;
}

Result<AdminPack> admin_create(AppState& state, const NewPack& pack, const AdminProgress& progress,
                               const net::Endpoints& endpoints) {
  // A cancel pressed before this creation (a play's) belongs to no run of it.
  state.cancel().store(false);
  std::string title(trim_white_space(pack.title));
  if (title.empty()) return Error::msg("Придумай название сборки");

  auto reserved = reserve_pack_id(state.data_dir(), title, published_pack_ids(state));
  if (!reserved) return std::move(reserved).error();
  auto made = fill_pack(state, pack, *reserved, std::move(title), progress, endpoints);
  if (made) {
    finish_reservation(*reserved);
  } else {
    (void)remove_reservation(*reserved);  // best effort: the error to answer is the creation's
  }
  return made;
}

}  // namespace arvolet
