/*
 * Turns the libraries of a version document, and the files a loader installer left under
 * libraries/, into records of path, SHA-1, size and URL. Each artifact or natives archive becomes
 * a request, which is answered from the document alone when that is complete, and otherwise by
 * measuring a local copy, downloaded if need be. The paths met on the way are gathered in a set.
 * The installer pass runs after that and takes the set, so that files already covered are not
 * recorded twice. Files without an address go through store_object, which supplies one.
 */
#include "authoring/libraries.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "authoring/globs.h"
#include "common/net/fetch.h"
#include "common/download/download.h"
#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/pack_path.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty, as an empty text is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The checked path as the folder walk spells it: components joined by "/".
std::string normal_path(std::string_view path) {
  // Known paths are later compared as plain text with paths from the walk, so both need the same
  // spelling.
  std::string out;
  for (std::string_view part : path_components(path)) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Makes no check of its own: resolve_library tests the path before it calls this.
fs::path local_library(const fs::path& ws, std::string_view path) {
  fs::path out = ws / "libraries";
  for (std::string_view part : path_components(path)) out /= utf8_path(part);
  return out;
}

// What a file on disk really is, as opposed to what a document says about it.
struct Measured {
  std::string sha1;
  std::uint64_t size = 0;
};

// The file is read for its digest and then asked for its size, so it must not change in between.
Result<Measured> measure(const fs::path& file) {
  auto sha1 = sha1_file(file);
  if (!sha1) return std::move(sha1).error();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return io_error(ec);
  return Measured{std::move(*sha1), static_cast<std::uint64_t>(size)};
}

// Links are followed. A folder, a missing path and a failed query all count as absent.
bool is_present(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(file, ec));
}

Result<void> download_library(const net::HttpClient& http, const LibraryRequest& request, const fs::path& local) {
  return download_file(http, DownloadItem{.url = request.url, .dest = local, .sha1 = request.sha1, .size = 0});
}

// An empty digest is no digest: nothing could ever match it.
std::optional<std::string> known_sha1(const std::optional<std::string>& sha1) {
  if (sha1 && sha1->empty()) return std::nullopt;
  return sha1;
}

// The request for a library's own file, or none when it carries natives only.
Result<std::optional<LibraryRequest>> artifact_request(const VersionLibrary& lib, const net::Endpoints& endpoints) {
  // Null when the entry has no downloads block; otherwise it points to an optional that may itself
  // be empty. Both cases go on to the branches below.
  const std::optional<Download>* artifact = lib.downloads ? &lib.downloads->artifact : nullptr;
  LibraryRequest request;
  if (artifact && *artifact) {
    const Download& record = **artifact;
    // The document's own path wins; the one derived from the name is only a fallback.
    std::optional<std::string> path = record.path ? record.path : maven_path(lib.name);
    if (!path) return Error::msg("непонятное имя библиотеки " + lib.name);
    request = LibraryRequest{*path, record.url, known_sha1(record.sha1), record.size};
  } else if (lib.natives || (lib.downloads && lib.downloads->classifiers)) {
    // Success with no request: the caller then leaves the entry's artifact unset and goes on to
    // its natives.
    return std::optional<LibraryRequest>();
  } else {
    // An entry with only a name, and perhaps a base URL: path and address are both derived from
    // the coordinate.
    std::optional<std::string> path = maven_path(lib.name);
    if (!path) return Error::msg("непонятное имя библиотеки " + lib.name);
    request = LibraryRequest{*path, library_base_url(lib, endpoints) + *path, known_sha1(lib.sha1), lib.size};
  }
  return std::optional<LibraryRequest>(std::move(request));
}

// The request for one natives archive; none when no path can be made.
std::optional<LibraryRequest> natives_request(const VersionLibrary& lib, const std::string& key,
                                              const std::string& classifier, const net::Endpoints& endpoints) {
  if (lib.downloads && lib.downloads->classifiers) {
    if (auto it = lib.downloads->classifiers->find(classifier); it != lib.downloads->classifiers->end()) {
      const Download& record = it->second;
      std::optional<std::string> path = record.path ? record.path : maven_path(key);
      if (!path) return std::nullopt;
      return LibraryRequest{*path, record.url, known_sha1(record.sha1), record.size};
    }
  }
  // The classifier is not listed, so the address is derived from `key`. Digest and size are
  // unknown here, which makes resolve_library measure a local copy.
  std::optional<std::string> path = maven_path(key);
  if (!path) return std::nullopt;
  return LibraryRequest{*path, library_base_url(lib, endpoints) + *path, std::nullopt, std::nullopt};
}

// Regular files below `folder`, depth first, each folder's entries in byte
// order of their names; links are neither followed nor listed.
Result<void> walk_sorted(const fs::path& folder, std::vector<fs::path>& files) {
  auto entries = platform::list_folder(folder);
  if (!entries) return std::move(entries).error();
  // The listing's own order is not relied on, so the records come out in the same order from run
  // to run.
  std::sort(entries->begin(), entries->end(), [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
    return a.path.filename().native() < b.path.filename().native();
  });
  for (const platform::FolderEntry& entry : *entries) {
    if (entry.kind == platform::EntryKind::Folder) {
      if (auto inner = walk_sorted(entry.path, files); !inner) return inner;
    } else if (entry.kind == platform::EntryKind::File) {
      files.push_back(entry.path);
    }
  }
  return ok();
}

}  // namespace

std::optional<std::string> maven_path(std::string_view name) {
  // Without "@" the extension is "jar". For example, "a.b:c:1.0:natives-linux@zip" becomes
  // "a/b/c/1.0/c-1.0-natives-linux.zip".
  const std::size_t at = name.find('@');
  const std::string_view coordinate = name.substr(0, at);
  const std::string extension = at == std::string_view::npos ? "jar" : std::string(name.substr(at + 1));
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = coordinate.find(':', start);
    parts.push_back(coordinate.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Group, artifact and version are required, the fourth part is the optional classifier, and
  // further parts are ignored.
  if (parts.size() < 3) return std::nullopt;
  std::string group(parts[0]);
  // Only the group's dots become folders; those in the artifact and version stay.
  std::replace(group.begin(), group.end(), '.', '/');
  const std::string artifact(parts[1]);
  const std::string version(parts[2]);
  const std::string classifier = parts.size() >= 4 ? "-" + std::string(parts[3]) : "";
  return group + "/" + artifact + "/" + version + "/" + artifact + "-" + version + classifier + "." + extension;
}

std::string library_base_url(const VersionLibrary& library, const net::Endpoints& endpoints) {
  // The result ends in "/", so callers append the path directly.
  if (!library.url) return endpoints.vendor_libraries + "/";
  return ends_with(*library.url, "/") ? *library.url : *library.url + "/";
}

Result<PathedFile> resolve_library(const LibraryRequest& request, const fs::path& ws, BuildOutput& output,
                                   const net::HttpClient& http) {
  // Paths and addresses come from loader documents: neither may lead outside
  // the work folder or to a file of this machine.
  if (!pack_path_allowed(request.path)) return Error::msg("недопустимый путь в сборке: " + request.path);
  if (!request.url.empty()) {
    if (auto http_only = net::require_http_url(request.url); !http_only) return std::move(http_only).error();
  }
  // With digest, address and size all given, the document's figures are used as they are, with no
  // file or server touched.
  if (request.sha1 && !request.url.empty() && request.size) {
    return PathedFile{request.path, *request.sha1, *request.size, request.url};
  }

  const fs::path local = local_library(ws, request.path);
  const bool present = is_present(local);
  // With no address, only a copy already in the work folder can serve. Its measured digest and
  // size are recorded, and the store gives the URL.
  if (request.url.empty()) {
    if (!present) {
      return Error::msg("нет " + path_utf8(local) + " и ссылки на него: переустанови загрузчик в рабочую папку");
    }
    auto file = measure(local);
    if (!file) return std::move(file).error();
    auto url = store_object(output, local, file->sha1, file->size);
    if (!url) return std::move(url).error();
    return PathedFile{request.path, file->sha1, file->size, std::move(*url)};
  }

  // Something is missing from the document, so the file itself has to supply it. A copy already
  // there saves the download.
  if (!present) {
    if (auto got = download_library(http, request, local); !got) return std::move(got).error();
  }
  auto file = measure(local);
  if (!file) return std::move(file).error();
  // `present` limits the second attempt to a copy that was there before this call. A file fetched
  // just now that differs goes straight to the error below.
  if (request.sha1 && !same_digest(file->sha1, *request.sha1) && present) {
    // A damaged copy in the cache: fetch it once more rather than block
    // every later build on it.
    std::error_code ec;
    fs::remove(local, ec);
    if (ec) return io_error(ec);
    if (auto got = download_library(http, request, local); !got) return std::move(got).error();
    file = measure(local);
    if (!file) return std::move(file).error();
  }
  // Covers fresh and refetched files alike. Without an expected digest, the measured one is
  // accepted.
  if (request.sha1 && !same_digest(file->sha1, *request.sha1)) {
    return Error::msg(path_utf8(local) + " не совпадает с ожидаемым sha1 " + *request.sha1);
  }
  return PathedFile{request.path, file->sha1, file->size, request.url};
}

Result<ResolvedLibraries> resolve_libraries(const std::vector<VersionLibrary>& libraries, const fs::path& ws,
                                            BuildOutput& output, const net::HttpClient& http, Console console,
                                            const net::Endpoints& endpoints) {
  ResolvedLibraries out;
  for (const VersionLibrary& lib : libraries) {
    Library entry;
    entry.name = lib.name;
    auto artifact = artifact_request(lib, endpoints);
    if (!artifact) return std::move(artifact).error();
    if (*artifact) {
      // Noted before resolving, in the normal spelling that collect_installer_files looks up.
      out.known_paths.insert(normal_path((*artifact)->path));
      auto resolved = resolve_library(**artifact, ws, output, http);
      if (!resolved) return std::move(resolved).error();
      entry.artifact = std::move(*resolved);
    }
    if (lib.natives) {
      // Natives of each listed system are resolved, not just those of the machine running the
      // build.
      for (const auto& [os, templ] : *lib.natives) {
        // "natives-windows-${arch}" becomes "natives-windows-64"; a template without the
        // placeholder stays as it is.
        const std::string classifier = replace_all(templ, "${arch}", "64");
        const std::string key = lib.name + ":" + classifier;
        std::optional<LibraryRequest> request = natives_request(lib, key, classifier, endpoints);
        if (!request) continue;
        // Noted even if resolving fails below, so a leftover file at this path is not picked up
        // later as the installer's.
        out.known_paths.insert(normal_path(request->path));
        auto resolved = resolve_library(*request, ws, output, http);
        // A natives failure only costs that system its entry and prints a line, whereas a failed
        // artifact ends the whole call.
        if (resolved) {
          entry.natives.emplace(os, std::move(*resolved));
        } else {
          console.err << "  пропускаю нативки " << key << " для " << os << ": " << error_chain(resolved.error())
                      << "\n";
        }
      }
    }
    // Excludes and rules are carried over without being evaluated here.
    if (lib.extract) entry.extractExclude = lib.extract->exclude;
    if (lib.rules) entry.rules = *lib.rules;
    out.libraries.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<PathedFile>> collect_installer_files(const fs::path& ws, const std::set<std::string>& known_paths,
                                                        const std::vector<std::string>& library_exclude,
                                                        BuildOutput& output, Console console) {
  // Compiled before the walk, so a bad pattern fails before any file has been stored.
  auto excluded = compile_globs(library_exclude);
  if (!excluded) return std::move(excluded).error();
  const fs::path root = ws / "libraries";
  std::vector<fs::path> files;
  if (auto walked = walk_sorted(root, files); !walked) return std::move(walked).error();

  std::vector<PathedFile> out;
  for (const fs::path& file : files) {
    const std::string rel = relative_slash_path(root, file);
    // `rel` starts below libraries/, and so must the patterns: "net/minecraft" leaves out
    // "net/minecraft/client/x.jar". Files already resolved and names ending in ".part" are skipped
    // as well.
    if (known_paths.count(rel) || excluded->matches(rel) || ends_with(rel, ".part")) continue;
    auto measured = measure(file);
    if (!measured) return std::move(measured).error();
    // An installer's file has no address in any request, so it is stored like a library without a
    // URL.
    auto url = store_object(output, file, measured->sha1, measured->size);
    if (!url) return std::move(url).error();
    out.push_back(PathedFile{rel, measured->sha1, measured->size, std::move(*url)});
  }
  console.out << "Файлов от установщика загрузчика: " << out.size() << "\n";
  return out;
}

}  // namespace arvolet
