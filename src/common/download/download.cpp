#include "common/download/download.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/net/fetch.h"
#include "common/runtime/pools.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 3;
constexpr std::size_t kParallel = 16;
constexpr std::size_t kLocalPiece = 1 << 20;

// What ties the downloads of one batch together: the first failure, and the
// flag that stops the others where they stand.
struct Batch {
  std::atomic<bool> abort{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Error> first_error;
  std::size_t running = 0;

  void fail(Error error) {
    std::lock_guard lock(mutex);
    if (!first_error) first_error = std::move(error);
    abort.store(true);
    wake.notify_all();
  }
  // Waits `pause`, or less when the batch is stopped meanwhile.
  void pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, pause, [&] { return abort.load(); });
  }
};

// The pause before another attempt, cut short by the user's cancel flag
// (nobody signals a raise of it, so it is looked at every 100 ms) or by the
// batch's stop.
void retry_pause(std::chrono::milliseconds pause, const std::atomic<bool>& cancel, Batch* batch) {
  constexpr std::chrono::milliseconds kStep{100};
  for (auto left = pause; left.count() > 0 && !cancel.load(); left -= kStep) {
    auto step = std::min(left, kStep);
    if (batch) {
      batch->pause(step);
      if (batch->abort.load()) return;
    } else {
      std::this_thread::sleep_for(step);
    }
  }
}

// One attempt's output: ".part" written piece by piece and hashed on the way.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  Result<void> open() {
    // Whatever stands at the name goes first: opening would follow a link
    // left there and write outside the folder.
    std::error_code ignored;
    fs::remove(path_, ignored);
    errno = 0;
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) return errno_error();
    return ok();
  }
  Result<void> write(std::string_view piece) {
    sha_.update(piece);
    out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!out_) return errno_error();
    return ok();
  }
  Result<void> close() {
    errno = 0;
    out_.close();
    if (!out_) return errno_error();
    return ok();
  }
  std::string digest() { return sha_.finish_hex(); }
  void remove() {
    if (out_.is_open()) out_.close();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::ofstream out_;
  Sha1 sha_;
};

// The bytes one attempt has added to doneBytes.
struct AttemptBytes {
  ProgressCounters& counters;
  std::uint64_t added = 0;
  void add(std::uint64_t n) {
    added += n;
    counters.doneBytes.fetch_add(n);
  }
};

Result<void> fetch_remote(const net::HttpClient& client, const std::string& url, PartFile& part,
                          AttemptBytes& bytes, const std::atomic<bool>& cancel, const std::atomic<bool>* abort) {
  net::GetHooks hooks;
  hooks.abort = abort;
  hooks.cancel = &cancel;
  hooks.on_head = [&](long status) -> Result<void> {
    // Only a 2xx body is the file. 204 and 205 carry no content by
    // definition and 206 a part we never asked for: none replaces a file.
    bool is_file = status >= 200 && status <= 299 && status != 204 && status != 205 && status != 206;
    if (!is_file) return Error::msg(url + ": HTTP " + net::status_text(status));
    return part.open();
  };
  hooks.on_body = [&](std::string_view piece) -> Result<void> {
    if (cancel.load()) {
      part.remove();
      return Error::cancelled();
    }
    if (auto w = part.write(piece); !w) return w;
    bytes.add(piece.size());
    return ok();
  };
  if (auto r = client.get(url, hooks); !r) return r;
  return part.close();
}

// A local source is copied through the same ".part", hash and rename steps;
// the cancel flag is not tested while it copies.
Result<void> copy_local(const std::string& path, PartFile& part, AttemptBytes& bytes) {
  errno = 0;
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) return errno_error().wrap("нет файла " + path);
  if (auto r = part.open(); !r) return r;
  std::string buf(kLocalPiece, '\0');
  std::uint64_t length = 0;
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    std::size_t n = static_cast<std::size_t>(in.gcount());
    if (auto w = part.write(std::string_view(buf.data(), n)); !w) return w;
    length += n;
  }
  if (in.bad()) return errno_error().wrap("нет файла " + path);
  if (auto r = part.close(); !r) return r;
  bytes.add(length);
  return ok();
}

fs::path part_path_of(const DownloadItem& item) {
  fs::path out = item.dest;
  out += ".part";
  return out;
}

Result<void> attempt(const net::HttpClient& client, const DownloadItem& item, AttemptBytes& bytes,
                     const std::atomic<bool>& cancel, const std::atomic<bool>* abort) {
  std::error_code ec;
  if (item.dest.has_parent_path()) fs::create_directories(item.dest.parent_path(), ec);
  if (ec) return io_error(ec);
  fs::path part_path = part_path_of(item);
  PartFile part(part_path);
  net::Source source = net::classify_source(item.url);
  Result<void> got = source.kind == net::Source::Kind::Remote
                         ? fetch_remote(client, item.url, part, bytes, cancel, abort)
                         : copy_local(source.text, part, bytes);
  if (!got) return got;
  std::string digest = part.digest();
  if (item.sha1 && !same_digest(*item.sha1, digest)) {
    part.remove();
    return Error::msg("контрольная сумма не совпала (ожидалась " + *item.sha1 + ", получена " + digest + ")");
  }
  fs::rename(part_path, item.dest, ec);
  if (ec) return io_error(ec);
  bytes.counters.done.fetch_add(1);
  return ok();
}

// The attempts of one download. `batch` is null outside a batch.
Result<void> attempts(const net::HttpClient& client, const DownloadItem& item, ProgressCounters& counters,
                      const std::atomic<bool>& cancel, Batch* batch) {
  const std::atomic<bool>* abort = batch ? &batch->abort : nullptr;
  std::optional<Error> last;
  for (int n = 1; n <= kAttempts; ++n) {
    if (cancel.load()) return Error::cancelled();
    AttemptBytes bytes{counters};
    Result<void> r = attempt(client, item, bytes, cancel, abort);
    if (r) return r;
    // A transfer stopped by its batch ends where it stands.
    if (batch && batch->abort.load()) return std::move(r).error();
    counters.doneBytes.fetch_sub(bytes.added);
    if (r.error().is_cancelled()) return std::move(r).error();
    last = std::move(r).error();
    retry_pause(client.options().retry_pause * n, cancel, batch);
    if (batch && batch->abort.load()) return std::move(*last);
  }
  return std::move(*last).wrap("не удалось скачать " + item.url);
}

// A download that finally fails takes its ".part" with it: partial bytes
// nobody will resume, and on a full disk they would keep it full.
Result<void> download(const net::HttpClient& client, const DownloadItem& item, ProgressCounters& counters,
                      const std::atomic<bool>& cancel, Batch* batch) {
  Result<void> r = attempts(client, item, counters, cancel, batch);
  if (!r) {
    std::error_code ignored;
    fs::remove(part_path_of(item), ignored);
  }
  return r;
}

}  // namespace

Result<void> download_file(const net::HttpClient& client, const DownloadItem& item) {
  ProgressCounters unread;
  const std::atomic<bool> never{false};
  return download(client, item, unread, never, nullptr);
}

Result<void> download_file(const net::HttpClient& client, const DownloadItem& item, ProgressCounters& counters,
                           const std::atomic<bool>& cancel) {
  return download(client, item, counters, cancel, nullptr);
}

Result<void> download_all(const std::vector<DownloadItem>& items, const net::HttpClient& client,
                          ProgressCounters& counters, const std::atomic<bool>& cancel) {
  counters.total.fetch_add(items.size());
  std::uint64_t bytes = 0;
  for (const DownloadItem& item : items) bytes += item.size;
  counters.totalBytes.fetch_add(bytes);
  if (items.empty()) return ok();

  Batch batch;
  std::atomic<std::size_t> next{0};
  auto lane = [&] {
    while (!batch.abort.load()) {
      std::size_t i = next.fetch_add(1);
      if (i >= items.size()) break;
      if (auto r = download(client, items[i], counters, cancel, &batch); !r) {
        batch.fail(std::move(r).error());
        break;
      }
    }
    std::lock_guard lock(batch.mutex);
    --batch.running;
    batch.wake.notify_all();
  };
  std::size_t lanes = std::min(kParallel, items.size());
  batch.running = lanes;
  for (std::size_t i = 1; i < lanes; ++i) boost::asio::post(rt::workers(), lane);
  lane();
  std::unique_lock lock(batch.mutex);
  batch.wake.wait(lock, [&] { return batch.running == 0; });
  if (batch.first_error) return std::move(*batch.first_error);
  return ok();
}

}  // namespace arvolet
