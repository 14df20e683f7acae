#include "support/fake_http.h"

#include "support/connections.h"
#include "support/httplib.h"
#include <openssl/pem.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace arvolet::test {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Our own encoder, so the bytes on the wire do not depend on how httplib was
// built.
std::string gzip(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  return out;
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

struct FakeHttp::Impl {
  // Reaches the listening socket, which the base class keeps protected.
  template <class Base>
  class Exposed : public Base {
   public:
    using Base::Base;
    ::socket_t listening_socket() const { return this->svr_sock_; }
  };

  // httplib's task queue runs one task per accepted connection; ours starts
  // a thread whenever no idle one is left (so that a server starts at once
  // and kept-alive connections never keep a new one waiting), counts the
  // connections and keeps a duplicate of each one's socket while its task
  // lasts, so that stopping can end every connection at once, idle or silent
  // ones too (httplib would wait for its keep-alive limit).
  class ConnectionPool : public httplib::TaskQueue {
   public:
    explicit ConnectionPool(Impl& impl) : impl_(impl) {}
    ~ConnectionPool() override = default;

    // On the listening thread, right after each accept.
    void enqueue(std::function<void()> fn) override {
      std::vector<ConnectionDup> sockets = impl_.adopt_new_connections();
      {
        std::lock_guard lock(mu_);
        jobs_.push_back({std::move(fn), std::move(sockets)});
        if (jobs_.size() > idle_) threads_.emplace_back([this] { work(); });
      }
      cv_.notify_one();
    }

    // On the listening thread once it accepts no more: threads_ stays as it is.
    void shutdown() override {
      {
        std::lock_guard lock(mu_);
        shutdown_ = true;
      }
      cv_.notify_all();
      for (auto& t : threads_) t.join();
    }

   private:
    struct Job {
      std::function<void()> fn;
      std::vector<ConnectionDup> sockets;  // our duplicates of its connection's socket
    };

    void work() {
      for (;;) {
        Job job;
        {
          std::unique_lock lock(mu_);
          ++idle_;
          cv_.wait(lock, [this] { return shutdown_ || !jobs_.empty(); });
          --idle_;
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        {
          std::lock_guard lock(impl_.mu);
          ++impl_.connections;
        }
        watch_stopping(&impl_.stopping_now);
        job.fn();
        watch_stopping(nullptr);
        impl_.forget_connections(job.sockets);
      }
    }

    Impl& impl_;
    std::vector<std::thread> threads_;
    std::deque<Job> jobs_;
    std::size_t idle_ = 0;  // threads waiting for a job
    bool shutdown_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
  };

  // Counts a request as in flight for as long as it lives.
  struct Flight {
    explicit Flight(Impl& impl) : impl(impl) {
      int now = ++impl.in_flight;
      int seen = impl.max_in_flight.load();
      while (seen < now && !impl.max_in_flight.compare_exchange_weak(seen, now)) {
      }
    }
    ~Flight() { --impl.in_flight; }
    Impl& impl;
  };

  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;
  std::function<::socket_t()> listening_socket;
  std::thread thread;
  int port = 0;
  bool tls = false;

  template <class S>
  explicit Impl(std::unique_ptr<Exposed<S>> s)
      : server(*s), listening_socket([raw = s.get()] { return raw->listening_socket(); }) {
    owned = std::move(s);
  }

  // An HTTPS server presenting `tls`; httplib takes its own references.
  static std::unique_ptr<Exposed<httplib::SSLServer>> tls_server(const TlsIdentity& tls) {
    auto bio = [](const std::string& pem) {
      return std::unique_ptr<BIO, decltype(&BIO_free_all)>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                           &BIO_free_all);
    };
    auto cert_bio = bio(tls.cert_pem), key_bio = bio(tls.key_pem);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!cert || !key) throw std::runtime_error("the fake HTTPS server's certificate or key does not load");
    auto server = std::make_unique<Exposed<httplib::SSLServer>>(cert.get(), key.get());
    if (!server->is_valid()) throw std::runtime_error("the fake HTTPS server could not be set up");
    return server;
  }

  // Binds to `port` of 127.0.0.1 (0: an ephemeral one) and serves on a
  // thread of its own.
  void start(int port);

  mutable std::mutex mu;
  std::condition_variable wake;  // ends every scripted wait when stopping
  bool stopping = false;
  std::atomic<bool> stopping_now{false};  // the same, for waits that cannot take `mu`
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::map<std::pair<std::string, std::string>, Handler> prefix_routes;
  std::vector<std::pair<std::string, std::filesystem::path>> folders;  // prefix, folder
  std::vector<RecordedRequest> log;
  std::set<ConnectionDup> connection_dups;  // our duplicates of open connections
  ConnectionFinder finder;                  // which ones are new
  std::size_t connections = 0;
  std::atomic<int> in_flight{0};
  std::atomic<int> max_in_flight{0};
  std::atomic<std::uint64_t> body_bytes_sent{0};

  // Waits `d`, or less when the server stops; false when it stops.
  bool sleep(std::chrono::milliseconds d) {
    d = std::min<std::chrono::milliseconds>(d, std::chrono::hours(24));
    std::unique_lock lock(mu);
    return !wake.wait_for(lock, d, [this] { return stopping; });
  }

  // Duplicates of the sockets accepted since the last call (one, as a rule),
  // shut down at once when the server is already stopping.
  std::vector<ConnectionDup> adopt_new_connections() {
    std::lock_guard lock(mu);
    std::vector<ConnectionDup> sockets = finder.new_connections(port);
    for (ConnectionDup dup : sockets) {
      if (stopping) shut_connection(dup);
      connection_dups.insert(dup);
    }
    return sockets;
  }

  void forget_connections(const std::vector<ConnectionDup>& sockets) {
    std::lock_guard lock(mu);
    for (ConnectionDup dup : sockets) {
      finder.forget(dup);
      connection_dups.erase(dup);
    }
  }

  // The body of a POST, PUT or PATCH, read by us so that a form's parts keep
  // their order (httplib's own map of them does not).
  struct ReadBody {
    std::string bytes;
    std::vector<FormPart> parts;
  };
  static ReadBody read_body(const httplib::Request& req, const httplib::ContentReader& reader) {
    ReadBody out;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            out.parts.push_back({part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t n) {
            out.parts.back().content.append(data, n);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t n) {
        out.bytes.append(data, n);
        return true;
      });
    }
    return out;
  }

  static RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    // The target as sent: the path not percent-decoded, the query raw.
    std::string_view target = req.target;
    std::size_t q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    for (const auto& [name, value] : req.headers) r.headers.emplace(lower(name), value);
    r.body = req.body;
    return r;
  }

  // A handler for a file below a served folder, or none. Called with `mu` held.
  Handler folder_handler(const std::string& path) const {
    for (const auto& [prefix, folder] : folders) {
      if (!path.starts_with(prefix)) continue;
      std::string rel = path.substr(prefix.size());
      bool plain = !rel.empty() && rel.find('%') == std::string::npos;
      for (const auto& part : std::filesystem::path(rel)) plain = plain && part != ".." && part != ".";
      if (!plain) return {};
      std::filesystem::path file = folder / rel;
      return [file](const RecordedRequest&) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) return Reply{.status = 404};
        return Reply{.body = read_file(file)};
      };
    }
    return {};
  }

  void serve(const httplib::Request& req, httplib::Response& res, ReadBody* read = nullptr) {
    auto flight = std::make_shared<Flight>(*this);
    // httplib would cut any body to the request's Range on its own and mark
    // it with a Content-Range; routes answer a Range as they are scripted,
    // so its parsed ranges go (the Request is httplib's own, not const).
    const_cast<httplib::Request&>(req).ranges.clear();
    RecordedRequest rec = record(req);
    if (read) {
      rec.body = std::move(read->bytes);
      rec.parts = std::move(read->parts);
    }
    Handler handler;
    {
      std::lock_guard lock(mu);
      log.push_back(rec);
      auto it = routes.find({rec.method, rec.path});
      if (it != routes.end()) handler = it->second;
      std::size_t best = 0;
      for (const auto& [key, h] : prefix_routes) {
        if (it != routes.end()) break;
        if (key.first == rec.method && rec.path.starts_with(key.second) && key.second.size() > best) {
          best = key.second.size();
          handler = h;
        }
      }
      if (!handler && rec.method == "GET") handler = folder_handler(rec.path);
    }
    if (!handler) {
      res.status = 404;
      return;
    }
    Reply reply = handler(rec);
    if (reply.delay_head.count() > 0 && !sleep(reply.delay_head)) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    std::string body = reply.gzip ? gzip(reply.body) : std::move(reply.body);
    if (reply.gzip) res.set_header("Content-Encoding", "gzip");
    if (body.empty()) {
      if (reply.status != 204 && reply.status != 304) res.set_header("Content-Type", reply.content_type);
      return;
    }
    // A provider with a known length: httplib sends it as it is, never
    // compressed (it compresses only bodies given whole or chunked).
    struct Body {
      std::string bytes;
      Reply reply;
      std::shared_ptr<Flight> flight;
      bool cut_done = false;
      std::size_t pieces = 0;
    };
    auto state = std::make_shared<Body>(Body{std::move(body), std::move(reply), std::move(flight)});
    std::size_t size = state->bytes.size();
    res.set_content_provider(
        size, state->reply.content_type,
        [this, state](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          const Reply& r = state->reply;
          if (offset >= r.cut_after && !state->cut_done) {
            state->cut_done = true;
            // Returning false makes httplib drop the connection: the client
            // has a Content-Length that it never gets.
            if (r.close_mid_body || !sleep(r.stall_for)) return false;
          }
          if (state->pieces > 0 && r.piece_delay.count() > 0 && !sleep(r.piece_delay)) return false;
          std::size_t end = state->bytes.size();
          if (r.piece_size > 0) end = std::min(end, offset + r.piece_size);
          if (offset < r.cut_after) end = std::min(end, r.cut_after);
          ++state->pieces;
          // Counted before it goes: a client that has the bytes sees them counted.
          body_bytes_sent += end - offset;
          return sink.write(state->bytes.data() + offset, end - offset);
        });
  }
};

FakeHttp::FakeHttp() : FakeHttp(0) {}

FakeHttp::FakeHttp(int port) : impl_(std::make_unique<Impl>(std::make_unique<Impl::Exposed<httplib::Server>>())) {
  impl_->start(port);
}

FakeHttp::FakeHttp(const TlsIdentity& tls) : impl_(std::make_unique<Impl>(Impl::tls_server(tls))) {
  impl_->tls = true;
  impl_->start(0);
}

void FakeHttp::Impl::start(int port) {
  Impl& impl = *this;
  impl.server.new_task_queue = [&impl] { return new Impl::ConnectionPool(impl); };
  impl.server.set_keep_alive_max_count(1000);
  // Idle connections stay until the client or our destructor ends them, so
  // that a destructor waiting for httplib's own limit would show as a hang.
  impl.server.set_keep_alive_timeout(3600);
  auto serve = [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve(req, res); };
  auto serve_read = [&impl](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
    Impl::ReadBody body = Impl::read_body(req, reader);
    impl.serve(req, res, &body);
  };
  impl.server.Get(".*", serve);
  impl.server.Post(".*", serve_read);
  impl.server.Put(".*", serve_read);
  impl.server.Patch(".*", serve_read);
  impl.server.Delete(".*", serve);
  impl.server.Options(".*", serve);

  impl.port = port > 0 ? (impl.server.bind_to_port("127.0.0.1", port) ? port : -1)
                       : impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) throw std::runtime_error("the fake HTTP server could not bind");
  // httplib listens with a backlog of 5; many clients connecting at once
  // would see dropped SYNs and a one-second retry. Listening again only
  // changes the backlog.
  ::listen(impl.listening_socket(), 256);

  // Shared: the thread sets it when the server stops, long after this frame.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  impl.thread = std::thread([&impl, ended] {
    impl.server.listen_after_bind();
    *ended = true;
  });
  while (!impl.server.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!impl.server.is_running()) {
    impl.thread.join();
    throw std::runtime_error("the fake HTTP server did not start");
  }
}

FakeHttp::~FakeHttp() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mu);
    impl.stopping = true;
    impl.stopping_now = true;
    for (ConnectionDup dup : impl.connection_dups) shut_connection(dup);
  }
  impl.wake.notify_all();
  impl.server.stop();
  impl.thread.join();
}

int FakeHttp::port() const { return impl_->port; }

std::string FakeHttp::url(std::string_view path) const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port) + std::string(path);
}

void FakeHttp::route(const std::string& method, const std::string& path, Reply reply) {
  route(method, path, Handler([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

void FakeHttp::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{method, path}] = std::move(handler);
}

void FakeHttp::route_prefix(const std::string& method, const std::string& prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->prefix_routes[{method, prefix}] = std::move(handler);
}

void FakeHttp::serve_folder(const std::string& prefix, const std::filesystem::path& folder) {
  std::lock_guard lock(impl_->mu);
  impl_->folders.emplace_back(prefix, folder);
}

std::vector<RecordedRequest> FakeHttp::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::size_t FakeHttp::count(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  return static_cast<std::size_t>(
      std::count_if(impl_->log.begin(), impl_->log.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

std::uint64_t FakeHttp::body_bytes_sent() const { return impl_->body_bytes_sent.load(); }

int FakeHttp::in_flight() const { return impl_->in_flight.load(); }
int FakeHttp::max_in_flight() const { return impl_->max_in_flight.load(); }

std::size_t FakeHttp::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

}  // namespace arvolet::test
