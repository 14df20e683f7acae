#include "launcher/admin/modrinth_prefetch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <boost/asio/post.hpp>

#include "common/download/download.h"
#include "common/files.h"
#include "common/runtime/pools.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

enum class Stage { None, Queued, Running, Done };

struct Entry {
  std::uint32_t depth = 0;
  Stage lookup = Stage::None;
  std::optional<Result<ModrinthChoice>> choice;
  Stage download = Stage::None;
  std::optional<Result<fs::path>> file;
};

struct Job {
  bool download = false;
  std::string project;
};

}  // namespace

struct ModrinthPrefetch::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Setup s) : setup(std::move(s)) {}

  Setup setup;
  std::mutex mu;
  std::condition_variable changed;
  std::map<std::string, Entry> entries;
  std::deque<Job> queue;
  std::size_t lanes_running = 0;
  bool stopping = false;
  std::atomic<bool> abort{false};
  std::set<fs::path> names;         // every temporary name given out: never one twice
  std::set<fs::path> temps;         // downloaded or downloading, not handed over
  std::set<fs::path> made_folders;  // folders of ws that a download of ours created
  ProgressCounters unread;          // downloads report nowhere

  // ---- with `mu` held ----

  void enqueue(Job job, bool front) {
    if (stopping) return;
    if (front) {
      queue.push_front(std::move(job));
    } else {
      queue.push_back(std::move(job));
    }
    if (lanes_running < setup.lanes) {
      ++lanes_running;
      boost::asio::post(rt::workers(), [self = shared_from_this()] { self->lane(); });
    }
  }

  // Moves a queued job to the front: the walk waits for it.
  void promote(const std::string& project, bool download) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (it->project == project && it->download == download) {
        Job job = std::move(*it);
        queue.erase(it);
        queue.push_front(std::move(job));
        return;
      }
    }
  }

  void start_locked(const std::string& project, std::uint32_t depth) {
    auto [it, fresh] = entries.try_emplace(project);
    Entry& entry = it->second;
    if (fresh) {
      entry.depth = depth;
      entry.lookup = Stage::Queued;
      enqueue(Job{false, project}, false);
      return;
    }
    if (depth < entry.depth) {
      entry.depth = depth;
      expand(project);
    }
  }

  // Starts the dependencies of a looked-up project, while its depth allows.
  void expand(const std::string& project) {
    const Entry& entry = entries.at(project);
    if (!entry.choice || !*entry.choice || entry.depth >= setup.max_depth) return;
    const std::uint32_t next = entry.depth + 1;
    for (const std::string& dep : (*entry.choice)->dependencies) {
      if (!setup.skip.contains(dep)) start_locked(dep, next);
    }
  }

  // A temporary name beside `key` that no other download of ours had: a
  // file handed over keeps its name until the walk has moved it.
  fs::path claim_temp(const std::string& key) {
    fs::path base = setup.ws / utf8_path(key);
    fs::path temp = base;
    temp += ".new.part";
    for (int n = 2; names.contains(temp); ++n) {
      temp = base;
      temp += ".new" + std::to_string(n) + ".part";
    }
    names.insert(temp);
    temps.insert(temp);
    std::error_code ec;
    fs::path folder = temp.parent_path();
    if (!fs::exists(folder, ec)) made_folders.insert(folder);
    return temp;
  }

  // ---- jobs, entered and left with `mu` held ----

  void look_up(std::unique_lock<std::mutex>& lock, const std::string& project) {
    entries.at(project).lookup = Stage::Running;
    lock.unlock();
    auto choice = choose_modrinth_file(setup.http, setup.api_base, project, setup.target, &abort);
    lock.lock();
    Entry& entry = entries.at(project);
    entry.choice = std::move(choice);
    entry.lookup = Stage::Done;
    if (*entry.choice) {
      entry.download = Stage::Queued;
      enqueue(Job{true, project}, false);
      expand(project);
    }
  }

  void download(std::unique_lock<std::mutex>& lock, const std::string& project) {
    Entry& entry = entries.at(project);
    entry.download = Stage::Running;
    const ModrinthChoice& choice = **entry.choice;
    DownloadItem item{choice.url, claim_temp(choice.key()), choice.sha1, choice.size};
    lock.unlock();
    auto done = download_file(setup.http, item, unread, abort);
    lock.lock();
    Entry& after = entries.at(project);
    if (done) {
      after.file = item.dest;
    } else {
      temps.erase(item.dest);  // a failed download leaves nothing behind
      after.file = std::move(done).error();
    }
    after.download = Stage::Done;
  }

  void lane() {
    std::unique_lock lock(mu);
    while (!stopping && !queue.empty()) {
      Job job = std::move(queue.front());
      queue.pop_front();
      if (job.download) {
        download(lock, job.project);
      } else {
        look_up(lock, job.project);
      }
      changed.notify_all();
    }
    --lanes_running;
    changed.notify_all();
  }
};

ModrinthPrefetch::ModrinthPrefetch(Setup setup) : impl_(std::make_shared<Impl>(std::move(setup))) {}

ModrinthPrefetch::~ModrinthPrefetch() { finish(); }

void ModrinthPrefetch::start(const std::string& project_id, std::uint32_t depth) {
  std::lock_guard lock(impl_->mu);
  impl_->start_locked(project_id, depth);
}

Result<ModrinthChoice> ModrinthPrefetch::choice(const std::string& project_id) {
  Impl& m = *impl_;
  std::unique_lock lock(m.mu);
  if (!m.entries.contains(project_id)) m.start_locked(project_id, m.setup.max_depth);
  Entry& entry = m.entries.at(project_id);
  while (!entry.choice) {
    if (m.stopping) return Error::cancelled();
    if (entry.lookup == Stage::Queued) m.promote(project_id, false);
    m.changed.wait(lock);
  }
  return *entry.choice;
}

Result<fs::path> ModrinthPrefetch::take_file(const std::string& project_id) {
  Impl& m = *impl_;
  std::unique_lock lock(m.mu);
  Entry& entry = m.entries.at(project_id);
  if (!entry.choice || !*entry.choice) return Error::msg("нет выбранного файла для проекта " + project_id);
  if (entry.download == Stage::None) {
    // Handed over before: the same file once more.
    entry.file.reset();
    entry.download = Stage::Queued;
    m.enqueue(Job{true, project_id}, true);
  }
  while (!entry.file) {
    if (m.stopping) return Error::cancelled();
    if (entry.download == Stage::Queued) m.promote(project_id, true);
    m.changed.wait(lock);
  }
  Result<fs::path> file = std::move(*entry.file);
  entry.file.reset();
  entry.download = Stage::None;
  if (file) m.temps.erase(*file);
  return file;
}

void ModrinthPrefetch::finish() {
  Impl& m = *impl_;
  std::unique_lock lock(m.mu);
  if (m.stopping) return;
  m.stopping = true;
  m.abort = true;
  m.queue.clear();
  m.changed.wait(lock, [&] { return m.lanes_running == 0; });
  std::error_code ec;
  for (const fs::path& temp : m.temps) fs::remove(temp, ec);
  m.temps.clear();
  for (const fs::path& folder : m.made_folders) {
    if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
  }
}

}  // namespace arvolet
