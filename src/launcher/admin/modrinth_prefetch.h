// Looking Modrinth projects up and fetching their files ahead of an add's
// walk, so that a project's dependencies arrive together instead of one
// after another. The walk still decides everything: what it never asks for
// is thrown away when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "common/error.h"
#include "common/net/http_client.h"
#include "launcher/admin/modrinth_project.h"

namespace arvolet {

class ModrinthPrefetch {
 public:
  struct Setup {
    net::HttpClient http;
    std::string api_base;  // modrinth_api_base
    ModrinthTarget target;
    std::filesystem::path ws;  // the pack's working folder
    // Projects the pack held before the add: never fetched ahead.
    std::set<std::string> skip;
    // Dependencies of a project at this depth are not fetched ahead.
    std::uint32_t max_depth = 4;
    // Jobs (a lookup or a download, each one request at a time) running at once.
    std::size_t lanes = 8;
  };

  explicit ModrinthPrefetch(Setup setup);
  // finish().
  ~ModrinthPrefetch();
  ModrinthPrefetch(const ModrinthPrefetch&) = delete;
  ModrinthPrefetch& operator=(const ModrinthPrefetch&) = delete;

  // Starts looking `project_id` up (choose_modrinth_file) as a project at
  // `depth`, unless that was started already; once its choice is in, its file
  // is downloaded and, below max_depth, its dependencies not in `skip` are
  // started one level deeper. A smaller depth given later for a started
  // project starts its dependencies when they were left out. Lookups and
  // downloads run on the worker pool, at most `lanes` at once. The walk's
  // thread.
  void start(const std::string& project_id, std::uint32_t depth);

  // Waits for the choice of `project_id` (started first at max_depth when
  // nothing started it) and gives it or its error. The walk's thread.
  Result<ModrinthChoice> choice(const std::string& project_id);

  // After choice() succeeded: waits for the project's file, checked against
  // its SHA-1 and lying beside its key as "<key>.new.part" (or
  // "<key>.new<N>.part" while another project holds that name), and hands
  // it over: the caller renames or removes it. A second call for the same
  // project downloads it again. Fails with download_file's error. The walk's
  // thread.
  Result<std::filesystem::path> take_file(const std::string& project_id);

  // Ends the look-ahead: nothing new starts, running lookups and downloads
  // stop (within about 100 ms, also while their server is silent), every
  // job is waited for, files not handed over are removed, and so are folders
  // it created for them that are left empty. Never fails; calling it again
  // does nothing. The walk's thread.
  void finish();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace arvolet
