#include "authoring/game_files.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "authoring/globs.h"
#include "authoring/modrinth_lookup.h"
#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/pack_path.h"
#include "common/runtime/pools.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

// Top-level entries of a work folder that are the game's and the loader
// installers' own, never the pack's.
constexpr std::array<std::string_view, 6> kPruned = {"versions", "libraries", "assets",
                                                     ".installers", "logs", "crash-reports"};

// Files hashed, or copied into the objects folder, at once on the blocking pool.
constexpr std::size_t kHashWindow = 8;

struct Sets {
  GlobSet include, exclude, once;
  std::vector<GlobSet> groups;
};

Result<Sets> compile_sets(const ProfileConfig& config) {
  Sets sets;
  for (auto [patterns, set] : {std::pair{&config.include, &sets.include}, std::pair{&config.exclude, &sets.exclude},
                               std::pair{&config.once, &sets.once}}) {
    auto compiled = compile_globs(*patterns);
    if (!compiled) return std::move(compiled).error();
    *set = std::move(*compiled);
  }
  for (const OptionalConfig& group : config.optionals) {
    auto compiled = compile_globs(group.files);
    if (!compiled) return std::move(compiled).error();
    sets.groups.push_back(std::move(*compiled));
  }
  return sets;
}

// A file the patterns keep, before it is hashed.
struct Kept {
  std::string rel;
  fs::path path;
};

// Walks `dir` depth first, each folder's entries by name in byte order, and
// appends the kept files. Returns the first error; what was kept before it
// stays in `kept`.
class Walk {
 public:
  Walk(const fs::path& root, const Sets& sets, std::vector<Kept>& kept) : root_(root), sets_(sets), kept_(kept) {}

  Result<void> folder(const fs::path& dir, bool top) {
    auto listed = platform::list_folder(dir);
    if (!listed) return std::move(listed).error();
    std::vector<std::pair<std::string, platform::FolderEntry>> entries;
    for (platform::FolderEntry& entry : *listed) {
      entries.emplace_back(path_utf8(entry.path.filename()), std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [name, entry] : entries) {
      if (top && std::find(kPruned.begin(), kPruned.end(), name) != kPruned.end()) continue;
      if (entry.kind == platform::EntryKind::Link) {
        // A top-level link (an author's "mods" or "options.txt" kept
        // elsewhere) is what it names, as the folder scan lists it; deeper
        // links are not followed, so no walk can loop.
        if (!top) continue;
        std::error_code target_ec;
        fs::file_status target = fs::status(entry.path, target_ec);
        if (target_ec) continue;  // dangling: the scan counts nothing there either
        if (fs::is_directory(target)) {
          if (auto r = folder(entry.path, false); !r) return r;
        } else if (fs::is_regular_file(target)) {
          file(name, entry.path);
        }
      } else if (entry.kind == platform::EntryKind::Folder) {
        if (auto r = folder(entry.path, false); !r) return r;
      } else if (entry.kind == platform::EntryKind::File) {
        file(name, entry.path);
      }
    }
    return ok();
  }

 private:
  void file(const std::string& name, const fs::path& path) {
    // An unfinished download or copy is never content.
    if (name.ends_with(".part")) return;
    std::string rel = relative_slash_path(root_, path);
    if (sets_.include.matches(rel) && !sets_.exclude.matches(rel)) kept_.push_back({std::move(rel), path});
  }

  const fs::path& root_;
  const Sets& sets_;
  std::vector<Kept>& kept_;
};

// The files reach players on Windows too: every name must be one that
// Windows holds as written, and no two files may be one there.
Result<void> refuse_unportable_names(const std::vector<Kept>& kept) {
  std::vector<std::string_view> paths;
  paths.reserve(kept.size());
  for (const Kept& file : kept) {
    // Split at "/" alone: a "\\" inside a Linux name is part of that name.
    const std::string_view rel = file.rel;
    for (std::size_t start = 0; start <= rel.size();) {
      const std::size_t end = std::min(rel.find('/', start), rel.size());
      if (!portable_name(rel.substr(start, end - start))) {
        return Error::msg("«" + file.rel +
                          "»: такого имени не может быть у файла на Windows (имя устройства, точка или пробел в "
                          "конце, знак из <>:\"\\|?* или управляющий символ) — переименуй его");
      }
      start = end + 1;
    }
    paths.push_back(rel);
  }
  return refuse_name_clashes(paths);
}

Result<CollectedFile> hash_one(const Kept& file) {
  auto sha1 = sha1_file(file.path);
  if (!sha1) return std::move(sha1).error();
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file.path, ec);
  if (ec) return io_error(ec);
  return CollectedFile{file.rel, file.path, std::move(*sha1), size};
}

// Every kept file hashed, up to kHashWindow at once; the first failure in
// the files' order is the result, as if they were hashed one by one.
Result<std::vector<CollectedFile>> hash_all(const std::vector<Kept>& kept) {
  return rt::map_in_order<CollectedFile>(kept, kHashWindow, hash_one);
}

}  // namespace

std::vector<std::string> select_modrinth_candidates(const std::vector<CollectedFile>& files) {
  std::vector<std::string> out;
  for (const CollectedFile& file : files) {
    if (file.rel.ends_with(".jar") || file.rel.ends_with(".zip")) out.push_back(file.sha1);
  }
  return out;
}

Result<std::vector<GameFile>> collect_game_files(const fs::path& work_dir, const ProfileConfig& config,
                                                 BuildOutput& output, const net::HttpClient& http, bool use_modrinth,
                                                 Console console, const net::Endpoints& endpoints) {
  auto sets = compile_sets(config);
  if (!sets) return std::move(sets).error();

  std::vector<Kept> kept;
  Result<void> walked = Walk(work_dir, *sets, kept).folder(work_dir, true);
  if (auto portable = refuse_unportable_names(kept); !portable) return portable.error();
  // A file met before a broken folder fails first, as in a walk that hashes
  // as it goes.
  auto collected = hash_all(kept);
  if (!collected) return std::move(collected).error();
  if (!walked) return std::move(walked).error();

  std::map<std::string, std::string> on_modrinth;
  if (use_modrinth) {
    std::vector<std::string> candidates = select_modrinth_candidates(*collected);
    if (!candidates.empty()) {
      auto found = modrinth_lookup(http, candidates, endpoints);
      if (found) {
        on_modrinth = std::move(*found);
        console.out << "Modrinth: найдено " << on_modrinth.size() << " из " << candidates.size()
                    << " модов/паков\n";
      } else {
        console.err << "Modrinth недоступен (" << error_chain(found.error()) << "), все файлы пойдут на хостинг\n";
      }
    }
  }

  std::vector<GameFile> files;
  files.reserve(collected->size());
  std::vector<bool> used(config.optionals.size(), false);
  // Each object copied once, from its first file, several at once: the copy
  // hashes what it reads, which one after the other would cost a cold build
  // its time again.
  std::vector<const CollectedFile*> to_place;
  std::set<std::string_view> placing;
  for (CollectedFile& file : *collected) {
    GameFile game{file.rel, file.sha1, file.size, {}, false, std::nullopt};
    if (auto it = on_modrinth.find(file.sha1); it != on_modrinth.end()) {
      game.url = it->second;
    } else {
      game.url = register_object(output, file.path, file.sha1, file.size);
      if (output.objects_dir && placing.insert(file.sha1).second) to_place.push_back(&file);
    }
    for (std::size_t g = 0; g < sets->groups.size(); ++g) {
      if (sets->groups[g].matches(file.rel)) {
        game.optional = config.optionals[g].id;
        used[g] = true;
        break;
      }
    }
    game.once = sets->once.matches(file.rel);
    files.push_back(std::move(game));
  }
  if (!to_place.empty()) {
    auto placed = rt::map_in_order<std::uint64_t>(to_place, kHashWindow, [&](const CollectedFile* file) {
      return place_object(*output.objects_dir, file->path, file->sha1, file->size);
    });
    if (!placed) return std::move(placed).error();
    for (std::uint64_t copied : *placed) output.new_bytes += copied;
  }
  for (std::size_t g = 0; g < config.optionals.size(); ++g) {
    if (!used[g]) {
      console.err << "  внимание: в опциональную группу «" << config.optionals[g].id
                  << "» не попал ни один файл\n";
    }
  }
  return files;
}

}  // namespace arvolet
