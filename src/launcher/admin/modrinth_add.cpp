#include "launcher/admin/modrinth_add.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "authoring/modrinth_api.h"
#include "common/files.h"
#include "common/pack_path.h"
#include "launcher/admin/modrinth_prefetch.h"
#include "launcher/admin/pack_edit.h"
#include "launcher/admin/pack_rules.h"
#include "launcher/admin/pack_store.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

class Walk {
 public:
  Walk(ModrinthPrefetch& prefetch, AdminPack& pack, std::vector<std::string>& titles, fs::path ws)
      : prefetch_(prefetch), pack_(pack), titles_(titles), ws_(std::move(ws)) {}

  Result<void> add(const std::string& project, std::uint32_t depth) {
    if (depth > kModrinthMaxDepth) return ok();
    const bool replacing = holds(project);
    if (replacing && depth > 0) return ok();

    prefetch_.start(project, depth);
    auto choice = prefetch_.choice(project);
    if (!choice) return std::move(choice).error();
    // Lowers the depth of dependencies first met deeper in the look-ahead.
    if (depth < kModrinthMaxDepth) {
      for (const std::string& dep : choice->dependencies) {
        if (!holds(dep)) prefetch_.start(dep, depth + 1);
      }
    }
    auto file = prefetch_.take_file(project);
    if (!file) return std::move(file).error();
    if (auto placed = place(project, *choice, *file, replacing); !placed) {
      std::error_code ignored;
      fs::remove(*file, ignored);
      return placed;
    }

    pack_.modrinth[choice->key()] = ModrinthFile{project, choice->title, choice->icon_url, choice->version};
    if (!pack_.rules.contains(choice->folder)) pack_.rules[choice->folder] = default_rule_for(choice->folder);
    titles_.push_back(choice->title);

    for (const std::string& dep : choice->dependencies) {
      if (holds(dep)) continue;
      if (auto r = add(dep, depth + 1); !r) return r;
    }
    return ok();
  }

 private:
  bool holds(const std::string& project) const {
    return std::any_of(pack_.modrinth.begin(), pack_.modrinth.end(),
                       [&](const auto& entry) { return entry.second.projectId == project; });
  }

  // The downloaded file moved to its key; a replaced project's old files
  // go first. Only now, with the new file at hand: a failed download keeps
  // the old one.
  Result<void> place(const std::string& project, const ModrinthChoice& choice, const fs::path& file,
                     bool replacing) {
    if (replacing) {
      std::vector<std::string> old;
      for (const auto& [key, entry] : pack_.modrinth) {
        if (entry.projectId == project) old.push_back(key);
      }
      for (const std::string& key : old) {
        if (auto removed = remove_in_ws(ws_, key); !removed) return removed;
        pack_.modrinth.erase(key);
      }
    }
    // A file of that name that no record holds (one added by hand) is replaced.
    std::error_code ec = platform::replace_file(file, ws_ / utf8_path(choice.key()), false);
    if (ec) return io_error(ec);
    return ok();
  }

  ModrinthPrefetch& prefetch_;
  AdminPack& pack_;
  std::vector<std::string>& titles_;
  const fs::path ws_;
};

}  // namespace

Result<void> modrinth_add_project(const AppState& state, const net::Endpoints& endpoints, std::string_view project_id,
                                  AdminPack& pack, std::vector<std::string>& titles, std::uint32_t depth) {
  if (depth > kModrinthMaxDepth) return ok();
  auto dir = admin_pack_dir(state.data_dir(), pack.id);
  if (!dir) return std::move(dir).error();
  ModrinthPrefetch::Setup setup{state.http(), modrinth_api_base(endpoints), {pack.minecraft, pack.loader},
                                *dir / "ws", {}};
  for (const auto& [key, entry] : pack.modrinth) setup.skip.insert(entry.projectId);
  setup.max_depth = kModrinthMaxDepth;
  ModrinthPrefetch prefetch(std::move(setup));
  Walk walk(prefetch, pack, titles, *dir / "ws");
  Result<void> added = walk.add(std::string(project_id), depth);
  prefetch.finish();
  return added;
}

Result<std::vector<std::string>> admin_modrinth_add(const AppState& state, std::string_view id,
                                                    std::string_view project_id, const net::Endpoints& endpoints) {
  auto pack = read_pack_meta(state.data_dir(), id);
  if (!pack) return std::move(pack).error();
  std::vector<std::string> titles;
  Result<void> added = modrinth_add_project(state, endpoints, project_id, *pack, titles, 0);
  // What was added before a failure is in ws: the record must say so.
  if (auto saved = save_pack_meta(state.data_dir(), *pack); !saved) return std::move(saved).error();
  if (!added) return std::move(added).error();
  return titles;
}

}  // namespace arvolet
