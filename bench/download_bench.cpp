// Downloads and hashing against reference tools, in one run:
//   download_all (verifying every SHA-1) vs curl --parallel --parallel-max 16,
//   from nginx on 127.0.0.1, for many small files and for a few large ones;
//   a 256 MiB download whose connection a loopback relay cuts once at 90%:
//   the bytes fetched again after the cut, against the whole file that a
//   download starting over fetches;
//   sha1_file vs sha1sum over a 1 GiB file.
// Prints throughput, the ratio ours/reference and our peak RSS. A second
// argument "small" runs only the small files (for profiling that path).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_profile.h"
#include "common/download/download.h"
#include "common/hash/sha1.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using arvolet::DownloadItem;

namespace {

// Answers the command's exit status, or -1 when it did not exit normally, for example when a
// signal ended it or the shell could not be started.
int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Leaves through std::exit, which runs the atexit hook that start_nginx installs, so a failure
// after the server's start still stops it. Local destructors do not run on this way out.
void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Writes `size` pseudo-random bytes without holding them in memory.
std::string make_file(const fs::path& path, std::uint64_t size, std::mt19937_64& rng) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  arvolet::Sha1 sha;
  for (std::uint64_t left = size; left > 0;) {
    // The whole block is refilled even when only part of it is written, so a 64 KiB file uses up
    // as many random words as a 1 MiB one.
    for (auto& w : block) w = rng();
    // The last block may be partial: for 64 KiB, n is min(65536, 1048576) = 65536 and one pass is
    // enough, while 128 MiB takes 128 full passes.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    sha.update(std::string_view(reinterpret_cast<const char*>(block.data()), n));
    left -= n;
  }
  return sha.finish_hex();
}

// `size` is the bytes of each file, not of the whole set; `name` is the row's label in the printed
// table.
struct Workload {
  std::string name;
  std::size_t count;
  std::uint64_t size;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall again, so each call
// covers the run so far. RUSAGE_SELF leaves out nginx, curl and sha1sum.
long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A relay on 127.0.0.1 in front of another local port that closes its first
// connection once it has passed `cut` bytes towards the client (head
// included): a line that drops once. Counts what every later connection
// passes towards its client.
class CuttingRelay {
 public:
  // The socket is listening before the constructor returns, so port() is valid and a client may
  // connect at once. Port 0 lets the kernel choose a free port, which getsockname then reads back.
  CuttingRelay(int upstream_port, std::uint64_t cut) : upstream_port_(upstream_port), cut_(cut) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      die("the relay could not listen");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, since the thread uses the listener and members declared after acceptor_, all
    // of which are ready by now.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~CuttingRelay() {
    {
      // The lock must be released before the joins below: a relay thread takes it on its way out
      // and would otherwise never finish.
      std::lock_guard lock(mu_);
      stopping_ = true;
      ::shutdown(listener_, SHUT_RDWR);
      // Wakes relay threads blocked in poll, read or write. They close the descriptors themselves,
      // so nothing is closed here.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    // The acceptor appends to relays_, so it has to be finished before that vector is walked.
    acceptor_.join();
    for (auto& t : relays_) t.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::uint64_t after_cut() const { return after_cut_.load(); }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  // A socket may take fewer bytes than offered, so this repeats until all are written; false means
  // that the connection is no longer usable.
  static bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  void accept_loop() {
    for (bool first = true;; first = false) {
      int client = ::accept(listener_, nullptr, nullptr);
      // Shutting down the listener in the destructor makes accept fail, which is how this loop
      // normally ends.
      if (client < 0) return;
      int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr = loopback(upstream_port_);
      if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        die("the relay could not reach nginx");
      }
      // Checking stopping_ and registering the descriptors under one lock leaves no gap: either
      // the destructor finds them in open_ and shuts them down, or this loop sees stopping_ and
      // closes them.
      std::lock_guard lock(mu_);
      if (stopping_) {
        ::close(client);
        ::close(upstream);
        return;
      }
      open_.insert(client);
      open_.insert(upstream);
      relays_.emplace_back([this, client, upstream, first] { relay(client, upstream, first); });
    }
  }
  // One thread serves both directions of a connection. It ends when either side closes or fails,
  // or, with `cut` set, when the limit is reached.
  void relay(int client, int upstream, bool cut) {
    std::vector<char> buf(256 * 1024);
    std::uint64_t passed = 0;
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) break;
      // Any event counts, not just POLLIN: after a hang-up or an error the read returns 0 or less,
      // which ends the loop.
      if (fds[0].revents) {
        ssize_t n = ::read(client, buf.data(), buf.size());
        if (n <= 0 || !write_all(upstream, buf.data(), static_cast<std::size_t>(n))) break;
      }
      if (fds[1].revents) {
        std::size_t want = buf.size();
        // Shortens the last read so that the first connection passes exactly cut_ bytes and no
        // more. The difference cannot be 0 here, because the loop is left as soon as passed
        // reaches cut_.
        if (cut) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, cut_ - passed));
        ssize_t n = ::read(upstream, buf.data(), want);
        if (n <= 0 || !write_all(client, buf.data(), static_cast<std::size_t>(n))) break;
        passed += static_cast<std::uint64_t>(n);
        if (!cut) after_cut_ += static_cast<std::uint64_t>(n);
        if (cut && passed >= cut_) break;
      }
    }
    // Closing and erasing happen under one lock, so the destructor cannot shut down a descriptor
    // number that is already closed and perhaps reused by another socket.
    std::lock_guard lock(mu_);
    for (int fd : {client, upstream}) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      open_.erase(fd);
    }
  }

  int upstream_port_;
  std::uint64_t cut_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  // Guards stopping_ and open_, which the acceptor, the relay threads and the destructor share.
  std::mutex mu_;
  bool stopping_ = false;
  std::set<int> open_;
  // Finished threads stay here until the destructor joins them; only the acceptor adds to it.
  std::vector<std::thread> relays_;
  // Includes the response heads of later connections, so it is slightly more than the file bytes
  // fetched again.
  std::atomic<std::uint64_t> after_cut_{0};
};

// One 256 MiB file through a relay that cuts its first connection at 90%:
// what the download fetches after the cut, against the whole file again.
void resume_workload(const fs::path& work, const std::string& sha, int nginx_port,
                     const arvolet::net::HttpClient& client) {
  constexpr std::uint64_t kSize = 256ull << 20;
  // The integer division gives 26843545 * 9 = 241591905 bytes before the cut. A download that
  // keeps all it received has about 25.6 MiB left to fetch, roughly a tenth of the file.
  CuttingRelay relay(nginx_port, kSize / 10 * 9);
  fs::path dest = work / "ours-resume" / "big.bin";
  // A file left by an earlier run could spare the download some or all of its work, so it starts
  // from an empty place.
  fs::remove_all(dest.parent_path());
  DownloadItem item{"http://127.0.0.1:" + std::to_string(relay.port()) + "/resume/big.bin", dest, sha, kSize};
  arvolet::ProgressCounters counters;
  std::atomic<bool> cancel{false};
  auto start = Clock::now();
  auto r = arvolet::download_file(client, item, counters, cancel);
  double took = seconds_since(start);
  if (!r) die(arvolet::error_chain(r.error()));
  double again = static_cast<double>(relay.after_cut()) / (1 << 20);
  std::printf("resume: %.1f MiB fetched again after a cut at 90%% of 256 MiB (%llu bytes), old behaviour 256.0 MiB: "
              "%.1fx less; the whole download %.2f s, retry pause included\n",
              again, static_cast<unsigned long long>(relay.after_cut()), 256.0 / again, took);
  fs::remove_all(dest.parent_path());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: download_bench <work folder> [small]");
  const bool only_small = argc > 2 && std::string(argv[2]) == "small";
  fs::path work = fs::absolute(argv[1]);
  fs::path root = work / "www";
  fs::create_directories(root);
  // Taken from the process id, between 18000 and 18999, so that runs side by side seldom ask for
  // the same port.
  const int port = 18000 + static_cast<int>(getpid() % 1000);

  std::vector<Workload> workloads{{"2000 x 64 KiB", 2000, 64 * 1024}, {"8 x 128 MiB", 8, 128ull << 20}};
  if (only_small) workloads.resize(1);
  std::mt19937_64 rng(42);
  std::vector<std::vector<std::pair<std::string, std::string>>> files(workloads.size());  // name, sha1
  for (std::size_t w = 0; w < workloads.size(); ++w) {
    for (std::size_t i = 0; i < workloads[w].count; ++i) {
      // Spreads the files over up to 100 folders: file 1234 of the first workload is
      // w0/34/1234.bin, and 2000 files make 20 per folder.
      std::string name = "w" + std::to_string(w) + "/" + std::to_string(i % 100) + "/" + std::to_string(i) + ".bin";
      fs::path p = root / name;
      // A file of the right size is kept from an earlier run, and its digest is read from the
      // disk, so the expected SHA-1 matches what nginx will serve.
      std::string sha = fs::exists(p) && fs::file_size(p) == workloads[w].size
                            ? *arvolet::sha1_file(p)
                            : make_file(p, workloads[w].size, rng);
      files[w].push_back({name, sha});
    }
  }

  fs::path resume_file = root / "resume" / "big.bin";
  std::string resume_sha;
  if (!only_small) {
    fs::create_directories(resume_file.parent_path());
    resume_sha = fs::exists(resume_file) && fs::file_size(resume_file) == (256ull << 20)
                     ? *arvolet::sha1_file(resume_file)
                     : make_file(resume_file, 256ull << 20, rng);
  }

  bench::start_nginx(work, root, port);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

  auto client = arvolet::net::build_http_client();
  if (!client) die(arvolet::error_chain(client.error()));

  std::printf("%-16s %14s %14s %8s\n", "workload", "ours MiB/s", "curl MiB/s", "ratio");
  for (std::size_t w = 0; w < workloads.size(); ++w) {
    double total_mib = static_cast<double>(workloads[w].count * workloads[w].size) / (1 << 20);
    fs::path ours_dir = work / "ours", curl_dir = work / "curl";
    std::vector<DownloadItem> items;
    for (auto& [name, sha] : files[w]) items.push_back({base + name, ours_dir / name, sha, workloads[w].size});
    fs::path curl_config = work / "curl.cfg";
    {
      // The inner scope closes the stream, so the list is completely written before curl reads it.
      std::ofstream c(curl_config);
      for (auto& [name, sha] : files[w]) {
        c << "url = \"" << base << name << "\"\noutput = \"" << (curl_dir / name).string() << "\"\n";
      }
    }
    double best_ours = 1e9, best_curl = 1e9;
    for (int round = 0; round < 3; ++round) {
      // Both trees are removed before the clock starts, so each round writes every file anew and
      // the removal is not timed.
      fs::remove_all(ours_dir);
      fs::remove_all(curl_dir);
      arvolet::ProgressCounters counters;
      std::atomic<bool> cancel{false};
      auto start = Clock::now();
      auto r = arvolet::download_all(items, *client, counters, cancel);
      best_ours = std::min(best_ours, seconds_since(start));
      if (!r) die(arvolet::error_chain(r.error()));
      start = Clock::now();
      // Curl's time includes starting the shell and the process, but no digest check, which our
      // side does within its own time.
      if (run("curl -s --no-progress-meter --fail --create-dirs --parallel --parallel-max 16 -K " + curl_config.string()) != 0) {
        die("curl failed");
      }
      best_curl = std::min(best_curl, seconds_since(start));
    }
    // The ratio of times equals the ratio of throughputs. With 125 MiB in 0.5 s for ours and 0.75
    // s for curl, the row shows 250, 167 and 1.50; above 1 ours is faster.
    std::printf("%-16s %14.0f %14.0f %8.2f\n", workloads[w].name.c_str(), total_mib / best_ours,
                total_mib / best_curl, best_curl / best_ours);
    fs::remove_all(ours_dir);
    fs::remove_all(curl_dir);
  }
  // Needs nginx still running, as the relay only forwards to it.
  if (!only_small) resume_workload(work, resume_sha, port, *client);
  bench::stop_nginx();
  if (only_small) {
    std::printf("peak RSS: %ld MiB\n", peak_rss_mib());
    return 0;
  }

  // SHA-1 of 1 GiB, page cache warm for both.
  fs::path big = work / "big.bin";
  // Kept outside the served folder and reused when the size fits. Its digest is not needed, since
  // only the time of hashing is measured.
  if (!fs::exists(big) || fs::file_size(big) != (1ull << 30)) make_file(big, 1ull << 30, rng);
  // Reads the file once beforehand, so that the first timed round does not pay for the disk.
  run("cat " + big.string() + " > /dev/null");
  double best_ours = 1e9, best_ref = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto d = arvolet::sha1_file(big);
    best_ours = std::min(best_ours, seconds_since(start));
    if (!d) die(arvolet::error_chain(d.error()));
    start = Clock::now();
    run("sha1sum " + big.string() + " > /dev/null");
    best_ref = std::min(best_ref, seconds_since(start));
  }
  std::printf("%-16s %14.0f %14.0f %8.2f   (sha1_file vs sha1sum, MiB/s)\n", "sha1 1 GiB", 1024 / best_ours,
              1024 / best_ref, best_ref / best_ours);
  std::printf("peak RSS: %ld MiB\n", peak_rss_mib());
  return 0;
}
