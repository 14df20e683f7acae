// A real HTTP/1.1 server on 127.0.0.1 for tests: a route table, a log of
// every request and scripted faults. It stands in for every outside service.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arvolet::test {

// One part of a multipart/form-data body, as the server parsed it.
struct FormPart {
  std::string name;
  std::string filename;      // "" when the part has none
  std::string content_type;  // "" when the part has none
  std::string content;
};

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // as sent (not percent-decoded), without the query
  std::string query;  // the raw text after "?", empty when none
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;  // empty for a multipart/form-data body: see parts
  std::vector<FormPart> parts;  // a multipart/form-data body's parts, in order

  // The first value of a header (name in any case), or "" when absent.
  std::string header(std::string_view name) const;
};

// What the server answers, faults included.
struct Reply {
  // The status, extra headers, body and its Content-Type.
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::string content_type = "application/octet-stream";

  // Wait this long before sending the head.
  std::chrono::milliseconds delay_head{0};
  // Send the body in pieces of this many bytes (0: one piece), pausing
  // piece_delay between them.
  std::size_t piece_size = 0;
  std::chrono::milliseconds piece_delay{0};
  // After this many body bytes as sent (gzip-encoded ones when gzip is set):
  // stall (until stall_for passed or the server stops), or close the
  // connection when close_mid_body is set.
  std::size_t cut_after = std::numeric_limits<std::size_t>::max();
  std::chrono::milliseconds stall_for = std::chrono::hours(1);
  bool close_mid_body = false;
  // Send the body gzip-encoded with "Content-Encoding: gzip".
  bool gzip = false;
};

// Answers a request; runs on one of the server's threads and may block.
using Handler = std::function<Reply(const RecordedRequest&)>;

// A server certificate and its private key, PEM.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};

// The server. Starts in its constructor on an ephemeral port, with a thread
// for each connection open at once; the destructor ends every stall and
// every connection and stops it. Routes may be added while it
// runs; all members may be called from any thread.
class FakeHttp {
 public:
  FakeHttp();
  // Listens on `port` of 127.0.0.1 instead (0: an ephemeral one).
  explicit FakeHttp(int port);
  // The same server over HTTPS with `tls` as its certificate, on an ephemeral
  // port; url() then begins with "https://". Throws when the certificate or
  // key do not load.
  explicit FakeHttp(const TlsIdentity& tls);
  ~FakeHttp();
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;

  // The port it listens on.
  int port() const;
  // "http://127.0.0.1:<port>" (or "https://…") followed by `path`.
  std::string url(std::string_view path = "") const;

  // Answers `method` on `path` (exact, without query) with a fixed reply or a
  // handler. A later route for the same method and path replaces the earlier.
  // Requests without a route get 404 with an empty body.
  void route(const std::string& method, const std::string& path, Reply reply);
  void route(const std::string& method, const std::string& path, Handler handler);
  // Answers `method` on every path that starts with `prefix` and that no exact
  // route answers; the longest matching prefix wins, a later one for the same
  // method and prefix replaces the earlier.
  void route_prefix(const std::string& method, const std::string& prefix, Handler handler);
  // Serves the files below `folder` as they lie at the time of each request:
  // a GET of `prefix` + a relative path (`prefix` ends with "/") that no exact
  // route answers gets the file's bytes, or 404 when there is no such file or
  // the path holds a ".." or "." component or a "%".
  void serve_folder(const std::string& prefix, const std::filesystem::path& folder);

  // Every request so far, in the order they arrived.
  std::vector<RecordedRequest> requests() const;
  // How many requests so far had this path.
  std::size_t count(std::string_view path) const;
  // Body bytes handed to the connections so far, over every request (as
  // sent: gzip-encoded ones when gzip is set; a body cut short counts what
  // went out before the cut). A client that received bytes sees them here.
  std::uint64_t body_bytes_sent() const;
  // Requests being answered now, and the most at any one time.
  int in_flight() const;
  int max_in_flight() const;
  // How many connections the server accepted so far (to see reuse).
  std::size_t connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arvolet::test
