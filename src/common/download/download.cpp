#include "common/download/download.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/net/fetch.h"
#include "common/runtime/pools.h"
#include "platform/platform.h"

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

// A download's ".part": written piece by piece and hashed on the way, its
// bytes counted in doneBytes. It lives through all the attempts of one
// download, so that a retry after a broken transfer can go on where it stopped.
class PartFile {
 public:
  PartFile(fs::path path, ProgressCounters& counters) : path_(std::move(path)), counters_(counters) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Starts the file afresh from byte 0: its counted bytes are given back and
  // whatever stands at the name goes first (opening would follow a link left
  // there and write outside the folder).
  Result<void> start() {
    drop();
    errno = 0;
    out_ = open_file(path_, OpenFor::Writing);
    if (!out_) return errno_error();
    return ok();
  }
  Result<void> write(std::string_view piece) {
    sha_.update(piece);
    errno = 0;
    if (!out_ || std::fwrite(piece.data(), 1, piece.size(), out_.get()) != piece.size()) return errno_error();
    size_ += piece.size();
    return ok();
  }
  // Adds bytes written to doneBytes.
  void count(std::uint64_t n) {
    counted_ += n;
    counters_.doneBytes.fetch_add(n);
  }
  Result<void> finish() {
    errno = 0;
    std::FILE* out = out_.release();
    if (out == nullptr || std::fclose(out) != 0) return errno_error();
    return ok();
  }
  std::string digest() { return sha_.finish_hex(); }
  // After the move into place: its bytes stay counted, nothing is left to remove.
  void settle() { counted_ = size_ = 0; }
  // Back to nothing: the file removed, its counted bytes given back.
  void drop() {
    counters_.doneBytes.fetch_sub(counted_);
    counted_ = size_ = 0;
    sha_ = Sha1();
    total_.reset();
    remove_file();
  }
  // The file removed, the counters as they stand (a batch's stop).
  void remove_file() {
    out_.reset();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  // Whether a later request can go on after its bytes: some were written
  // and the file is still open and sound.
  bool resumable() const { return size_ > 0 && out_ && !std::ferror(out_.get()); }
  std::uint64_t size() const { return size_; }
  // The whole file's length, as a server gave it, once known.
  std::optional<std::uint64_t> total() const { return total_; }
  void set_total(std::optional<std::uint64_t> total) { total_ = total; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  ProgressCounters& counters_;
  FileHandle out_;
  Sha1 sha_;
  std::uint64_t size_ = 0;     // bytes in the file
  std::uint64_t counted_ = 0;  // of them, added to doneBytes
  std::optional<std::uint64_t> total_;
};

// The fields of a Content-Range: "bytes {first}-{last}/{total}", the total
// "*" when the server does not say.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t n = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  // The unit is a token, compared without regard to case.
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size()) return std::nullopt;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUnit[i]) return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  std::size_t dash = value.find('-');
  std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = decimal(value.substr(0, dash));
  auto last = decimal(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  std::string_view total = value.substr(slash + 1);
  if (total != "*") {
    range.total = decimal(total);
    if (!range.total || *last >= *range.total) return std::nullopt;
  }
  return range;
}

const std::string* field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
  for (const auto& [k, v] : fields)
    if (k == name) return &v;
  return nullptr;
}

// Whether a 206 goes on exactly where `part` stops: unencoded, from its
// size to the file's end, and of the file's total when that is known.
std::optional<ContentRange> continues(const std::vector<std::pair<std::string, std::string>>& fields,
                                      const PartFile& part) {
  const std::string* encoding = field(fields, "content-encoding");
  if (encoding && *encoding != "identity") return std::nullopt;
  const std::string* value = field(fields, "content-range");
  std::optional<ContentRange> range = value ? parse_content_range(*value) : std::nullopt;
  if (!range || range->first != part.size()) return std::nullopt;
  if (part.total() && range->total != part.total()) return std::nullopt;
  if (range->total && range->last + 1 != *range->total) return std::nullopt;
  return range;
}

// Only a 2xx body is the file. 204 and 205 carry no content by definition
// and 206 a part we never asked for: none replaces a file.
bool is_whole_file(long status) {
  return status >= 200 && status <= 299 && status != 204 && status != 205 && status != 206;
}

// A part kept from a broken attempt asks only for the rest. A 206 that goes
// on where it stops is appended; a 200 is the whole file again, read from its
// start; a 416 or 404 (some servers answer a stale offset so) or any other
// 206 ends that reply, and the file is asked for once more, whole.
Result<void> fetch_remote(const net::HttpClient& client, const std::string& url, PartFile& part,
                          const std::atomic<bool>& cancel, const std::atomic<bool>* abort) {
  bool ranged = part.size() > 0;
  for (;;) {
    bool again = false;
    bool whole = false;
    std::vector<std::pair<std::string, std::string>> fields;
    net::GetHooks hooks;
    hooks.abort = abort;
    hooks.cancel = &cancel;
    hooks.head_fields = &fields;
    if (ranged) hooks.range_from = part.size();
    hooks.on_head = [&](long status) -> Result<void> {
      if (ranged && status == 206) {
        if (auto range = continues(fields, part)) {
          if (range->total) part.set_total(range->total);
          return ok();
        }
        again = true;
      }
      if (ranged && (status == 416 || status == 404)) again = true;
      if (again) return net::status_error(url, status);
      if (!is_whole_file(status)) {
        part.drop();
        return net::status_error(url, status);
      }
      whole = true;
      return part.start();
    };
    hooks.on_length = [&](std::optional<std::uint64_t> length) {
      if (whole) part.set_total(length);
    };
    hooks.on_body = [&](std::string_view piece) -> Result<void> {
      if (cancel.load()) {
        part.drop();
        return Error::cancelled();
      }
      if (auto w = part.write(piece); !w) return w;
      part.count(piece.size());
      return ok();
    };
    Result<void> r = client.get(url, hooks);
    if (again) {
      part.drop();
      ranged = false;
      continue;
    }
    if (!r) return r;
    return part.finish();
  }
}

// A local source is copied through the same ".part", hash and rename steps,
// from its start each time; the cancel flag is not tested while it copies.
Result<void> copy_local(const std::string& path, PartFile& part) {
  errno = 0;
  FileHandle in = open_file(utf8_path(path), OpenFor::Reading);
  if (!in) return errno_error().wrap("нет файла " + path);
  if (auto r = part.start(); !r) return r;
  std::string buf(kLocalPiece, '\0');
  std::uint64_t length = 0;
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
    if (n < buf.size() && std::ferror(in.get())) return errno_error().wrap("нет файла " + path);
    if (n == 0) break;
    if (auto w = part.write(std::string_view(buf.data(), n)); !w) return w;
    length += n;
  }
  if (auto r = part.finish(); !r) return r;
  part.count(length);
  return ok();
}

fs::path part_path_of(const DownloadItem& item) {
  fs::path out = item.dest;
  out += ".part";
  return out;
}

Result<void> attempt(const net::HttpClient& client, const DownloadItem& item, const net::Source& source,
                     PartFile& part, ProgressCounters& counters, const std::atomic<bool>& cancel,
                     const std::atomic<bool>* abort) {
  std::error_code ec;
  if (item.dest.has_parent_path()) fs::create_directories(item.dest.parent_path(), ec);
  if (ec) return io_error(ec);
  Result<void> got = source.kind == net::Source::Kind::Remote ? fetch_remote(client, source.text, part, cancel, abort)
                                                              : copy_local(source.text, part);
  if (!got) return got;
  std::string digest = part.digest();
  if (item.sha1 && !same_digest(*item.sha1, digest)) {
    part.drop();
    return Error::msg("контрольная сумма не совпала (ожидалась " + *item.sha1 + ", получена " + digest + ")");
  }
  // Not synced: a download is one of many, and the file check finds one that
  // a crash of the machine cut short.
  ec = platform::replace_file(part.path(), item.dest, false);
  if (ec) return io_error(ec);
  part.settle();
  counters.done.fetch_add(1);
  return ok();
}

// The attempts of one download. `batch` is null outside a batch. What a
// broken transfer left in `part` stays, counted, for the next attempt to go
// on after; any other failure starts the next one from byte 0.
Result<void> attempts(const net::HttpClient& client, const DownloadItem& item, PartFile& part,
                      ProgressCounters& counters, const std::atomic<bool>& cancel, Batch* batch) {
  const std::atomic<bool>* abort = batch ? &batch->abort : nullptr;
  const net::Source source = net::classify_source(item.url);
  std::optional<Error> last;
  for (int n = 1; n <= kAttempts; ++n) {
    if (cancel.load()) {
      part.drop();
      return Error::cancelled();
    }
    Result<void> r = attempt(client, item, source, part, counters, cancel, abort);
    if (r) return r;
    // A transfer stopped by its batch ends where it stands.
    if (batch && batch->abort.load()) return std::move(r).error();
    if (r.error().is_cancelled() || source.kind != net::Source::Kind::Remote || !part.resumable()) part.drop();
    if (r.error().is_cancelled()) return std::move(r).error();
    last = std::move(r).error();
    retry_pause(client.options().retry_pause * n, cancel, batch);
    if (batch && batch->abort.load()) return std::move(*last);
  }
  part.drop();
  return std::move(*last).wrap("не удалось скачать " + item.url);
}

// A download that finally fails takes its ".part" with it: partial bytes
// nobody will resume, and on a full disk they would keep it full.
Result<void> download(const net::HttpClient& client, const DownloadItem& item, ProgressCounters& counters,
                      const std::atomic<bool>& cancel, Batch* batch) {
  PartFile part(part_path_of(item), counters);
  Result<void> r = attempts(client, item, part, counters, cancel, batch);
  if (!r) part.remove_file();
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
