#include "common/net/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <array>
#include <cassert>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

// The root certificates, generated from Debian's Mozilla bundle at build time.
extern const unsigned char arvolet_ca_bundle[];
extern const std::size_t arvolet_ca_bundle_size;

namespace arvolet::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "brakmoorarvolet/0.2.1";

std::once_flag g_global_once;
CURLcode g_global_rc = CURLE_OK;

// What one get() learns while curl runs its callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const GetHooks* hooks = nullptr;
  std::chrono::milliseconds read_timeout{};
  Clock::time_point last_data;
  bool head_reported = false;
  bool encoded = false;  // the current head named a Content-Encoding
  bool aborted = false;
  bool silent_too_long = false;
  curl_off_t uploaded = 0;
  std::optional<Error> hook_error;
  // When set, the fields of the latest head are collected here.
  std::vector<std::pair<std::string, std::string>>* fields = nullptr;
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// One line of a head: a status line starts a new head (after a 1xx or a
// redirect), a field line joins the current one.
void collect_field(Transfer& t, std::string_view line) {
  if (!t.fields) return;
  if (line.starts_with("HTTP/")) {
    t.fields->clear();
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  t.fields->emplace_back(lower_ascii(trim_blanks(line.substr(0, colon))),
                         std::string(trim_blanks(line.substr(colon + 1))));
}

long response_code(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Hands the final head to the caller once; false when the caller refuses it.
bool report_head(Transfer& t) {
  if (t.head_reported) return true;
  t.head_reported = true;
  if (t.hooks->on_head) {
    Result<void> r = t.hooks->on_head(response_code(t.easy));
    if (!r) {
      t.hook_error = std::move(r).error();
      return false;
    }
  }
  if (t.hooks->on_length) {
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.hooks->on_length(length >= 0 && !t.encoded ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t len = size * count;
  t.last_data = Clock::now();
  std::string_view line(data, len);
  collect_field(t, line);
  if (line.starts_with("HTTP/")) t.encoded = false;
  if (line.size() > 17 && strncasecmp(line.data(), "content-encoding:", 17) == 0) {
    std::string_view value = line.substr(17);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t.encoded = !value.starts_with("identity");
  }
  if (line == "\r\n" || line == "\n") {
    // The end of a head. A 1xx is followed by the real one, and a 3xx may be
    // followed to another place: such a head is final only if its body or
    // the transfer's end shows it to be.
    long status = response_code(t.easy);
    if (status >= 200 && (status < 300 || status >= 400) && !report_head(t)) return 0;
  }
  return len;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t len = size * count;
  t.last_data = Clock::now();
  if (!report_head(t)) return CURL_WRITEFUNC_ERROR;
  if (t.hooks->on_body) {
    Result<void> r = t.hooks->on_body(std::string_view(data, len));
    if (!r) {
      t.hook_error = std::move(r).error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return len;
}

// curl's low-speed limit averages over several seconds, so after a burst it
// notices silence late; this clock restarts on every byte of head or body.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto& t = *static_cast<Transfer*>(user);
  // A request body going out is activity too: a large upload must not count
  // as a silent server.
  if (ulnow != t.uploaded) {
    t.uploaded = ulnow;
    t.last_data = Clock::now();
  }
  if (t.hooks->abort && t.hooks->abort->load()) {
    t.aborted = true;
    return 1;
  }
  if (Clock::now() - t.last_data >= t.read_timeout) {
    t.silent_too_long = true;
    return 1;
  }
  return 0;
}

// Failures meaning the server could not be reached at all.
bool is_connect_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// Failures of send() that count as an unreachable server: besides those of a
// connection, a break while the request went out or the head came in.
bool is_transport_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return true;
    default:
      return is_connect_failure(rc);
  }
}

// One lock per kind of shared data, as curl asks for them separately.
using ShareLocks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) (*static_cast<ShareLocks*>(user))[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) (*static_cast<ShareLocks*>(user))[data].unlock();
}

}  // namespace

// libcurl does not support one connection cache used by concurrent threads,
// so the pool of connections is a pool of multi handles: each keeps the
// connections of the transfers it ran, and a get borrows an idle one. Name
// lookups and TLS sessions are shared by all through the share handle.
struct HttpClient::Shared {
  HttpOptions options;
  CURLSH* share = nullptr;
  ShareLocks locks;
  std::string roots;  // PEM: the built-in set, then options.extra_ca_pem
  curl_slist* headers = nullptr;
  mutable std::mutex idle_mutex;
  mutable std::vector<CURLM*> idle;  // most recently used last

  // Idle multi handles kept beyond this are closed with their connections.
  static constexpr std::size_t kMaxIdle = 32;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    for (CURLM* multi : idle) curl_multi_cleanup(multi);
    // Every get holds this object, so none uses the share any more.
    if (share) curl_share_cleanup(share);
    curl_slist_free_all(headers);
  }

  CURLM* borrow() const {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURLM* multi = idle.back();
        idle.pop_back();
        return multi;
      }
    }
    return curl_multi_init();
  }
  void give_back(CURLM* multi) const {
    {
      std::lock_guard lock(idle_mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(multi);
        return;
      }
    }
    curl_multi_cleanup(multi);
  }
};

namespace {

// Sets options until the first one fails, remembering that failure.
struct Options {
  CURL* easy;
  CURLcode rc = CURLE_OK;
  template <class T>
  void operator()(CURLoption option, T value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  }
};

struct EasyHandle {
  CURL* easy = curl_easy_init();
  EasyHandle() = default;
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  ~EasyHandle() {
    if (easy) curl_easy_cleanup(easy);
  }
};

// Runs the transfer on a borrowed multi handle rather than through
// curl_easy_perform, whose idle waits last a second: the progress callback,
// which checks the abort flag and the silence clock, then runs at least every
// 100 ms. A failure of the multi handle itself lands in `error_buffer`.
CURLcode perform(CURLM* multi, CURL* easy, char* error_buffer) {
  CURLcode rc = CURLE_OK;
  CURLMcode mc = curl_multi_add_handle(multi, easy);
  for (int running = 1; mc == CURLM_OK;) {
    mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK || running == 0) break;
    mc = curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  if (mc != CURLM_OK) {
    rc = CURLE_FAILED_INIT;
    std::snprintf(error_buffer, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) rc = msg->data.result;
  }
  curl_multi_remove_handle(multi, easy);
  return rc;
}

}  // namespace

namespace {

// What distinguishes a request from a plain GET.
struct RequestParts {
  const char* method = nullptr;  // nullptr: GET
  const std::string* body = nullptr;
  curl_slist* headers = nullptr;  // nullptr: the shared ones
  StreamedBody* stream = nullptr;
  std::optional<std::chrono::milliseconds> time_limit;
};

// Runs one transfer on `easy` with the client's settings. Returns curl's
// code; `t` tells what happened on the way.
CURLcode run_transfer(const HttpClient::Shared& shared, CURL* easy, const std::string& url, const RequestParts& parts,
                      Transfer& t, char* error_buffer) {
  const HttpOptions& opt = shared.options;
  t.easy = easy;
  t.read_timeout = opt.read_timeout;
  t.last_data = Clock::now();

  curl_blob roots{const_cast<char*>(shared.roots.data()), shared.roots.size(), CURL_BLOB_NOCOPY};
  long read_seconds = static_cast<long>((opt.read_timeout.count() + 999) / 1000);

  Options set{easy};
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_SHARE, shared.share);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_HTTPHEADER, parts.headers ? parts.headers : shared.headers);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, read_seconds < 1 ? 1L : read_seconds);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 15L);
  set(CURLOPT_TCP_KEEPINTVL, 15L);
  set(CURLOPT_MAXAGE_CONN, 90L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Larger pieces: fewer calls into the hash and the file for big downloads.
  set(CURLOPT_BUFFERSIZE, 256L * 1024);
  // Only our roots: neither the compiled-in bundle path nor the system folder.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_CAINFO_BLOB, &roots);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, &on_write);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, &t);
  set(CURLOPT_NOPROGRESS, 0L);
  if (parts.method) {
    if (std::string_view(parts.method) == "POST") {
      set(CURLOPT_POST, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, parts.method);
    }
  }
  if (parts.body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(parts.body->size()));
    set(CURLOPT_POSTFIELDS, parts.body->data());
  }
  if (set.rc != CURLE_OK) return set.rc;
  if (parts.stream || parts.time_limit) {
    if (int rc = detail::set_request_extras(easy, parts.stream, parts.time_limit); rc != CURLE_OK)
      return static_cast<CURLcode>(rc);
  }

  CURLM* multi = shared.borrow();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLcode rc = perform(multi, easy, error_buffer);
  shared.give_back(multi);
  return rc;
}

// The HTTP layer's message for a failed transfer; a silence past the read
// time-out counts as a time-out.
std::string failure_message(const Transfer& t, CURLcode& rc, const char* error_buffer, const HttpOptions& opt) {
  if (t.silent_too_long) {
    rc = CURLE_OPERATION_TIMEDOUT;
    return std::string(curl_easy_strerror(rc)) + " (no data for " + std::to_string(opt.read_timeout.count()) + " ms)";
  }
  return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
}

struct SlistHolder {
  curl_slist* list = nullptr;
  SlistHolder() = default;
  SlistHolder(const SlistHolder&) = delete;
  SlistHolder& operator=(const SlistHolder&) = delete;
  ~SlistHolder() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

Result<void> HttpClient::get(const std::string& url, const GetHooks& hooks) const {
  assert(shared_ && "a client comes from build_http_client");
  EasyHandle handle;
  if (!handle.easy) return Error::msg(curl_easy_strerror(CURLE_OUT_OF_MEMORY)).wrap("не удалось загрузить " + url);

  Transfer t;
  t.hooks = &hooks;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURLcode rc = run_transfer(*shared_, handle.easy, url, {}, t, error_buffer);
  if (t.hook_error) return std::move(*t.hook_error);
  if (rc == CURLE_OK) {
    // A head with no body (a 3xx that was not followed) is reported here.
    if (!report_head(t)) return std::move(*t.hook_error);
    return ok();
  }
  if (t.aborted) return Error::msg("запрос " + url + " прерван");

  std::string message = failure_message(t, rc, error_buffer, shared_->options);
  if (t.head_reported) return Error::msg(std::move(message));
  if (is_connect_failure(rc)) return Error::msg("нет связи с " + url + ": сервер не отвечает");
  return Error::msg(std::move(message)).wrap("не удалось загрузить " + url);
}

Result<HttpReply> HttpClient::send(const HttpRequest& request, SendFailure* why) const {
  assert(shared_ && "a client comes from build_http_client");
  const std::string& url = request.url;
  auto fail_other = [&](std::string message) -> Result<HttpReply> {
    if (why) *why = SendFailure::Other;
    return Error::msg(std::move(message)).wrap("не удалось отправить запрос " + url);
  };
  EasyHandle handle;
  SlistHolder headers;
  // No "Expect: 100-continue": it would hold larger bodies back for a second.
  bool built = headers.add("Accept: */*") && headers.add("Expect:");
  if (request.body) built = built && headers.add("Content-Type: " + request.content_type);
  for (const std::string& line : request.headers) built = built && headers.add(line);
  if (!handle.easy || !built) return fail_other(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  HttpReply reply;
  std::string body;
  GetHooks hooks;
  hooks.on_body = [&](std::string_view piece) { return append_capped(body, piece, url); };
  Transfer t;
  t.hooks = &hooks;
  t.fields = &reply.headers;
  RequestParts parts;
  parts.method = request.method == "GET" ? nullptr : request.method.c_str();
  parts.body = request.body ? &*request.body : nullptr;
  parts.headers = headers.list;
  parts.stream = request.stream;
  parts.time_limit = request.time_limit;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURLcode rc = run_transfer(*shared_, handle.easy, url, parts, t, error_buffer);
  if (request.stream && request.stream->failure) {
    if (why) *why = SendFailure::Other;
    return std::move(*request.stream->failure);
  }

  if (rc == CURLE_OK || t.head_reported) {
    reply.status = response_code(handle.easy);
    if (t.hook_error) {
      reply.body = std::move(*t.hook_error);
    } else if (rc != CURLE_OK) {
      reply.body = Error::msg(failure_message(t, rc, error_buffer, shared_->options));
    } else {
      reply.body = std::move(body);
    }
    return reply;
  }
  std::string message = failure_message(t, rc, error_buffer, shared_->options);
  if (is_transport_failure(rc)) {
    if (why) *why = SendFailure::Unreachable;
    return Error::msg("нет связи с " + url + ": сервер не отвечает");
  }
  return fail_other(std::move(message));
}

const std::string* HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

Result<void> append_capped(std::string& body, std::string_view piece, const std::string& url) {
  if (piece.size() > kMaxBodyInMemory - body.size()) return Error::msg("ответ сервера слишком большой: " + url);
  body.append(piece);
  return ok();
}

Error status_error(const std::string& url, long status) { return Error::msg(url + ": HTTP " + status_text(status)); }

const HttpOptions& HttpClient::options() const { return shared_->options; }

Result<HttpClient> build_http_client(HttpOptions options) {
  const std::string context = "не удалось создать HTTP-клиент";
  std::call_once(g_global_once, [] { g_global_rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_global_rc != CURLE_OK) return Error::msg(curl_easy_strerror(g_global_rc)).wrap(context);

  auto shared = std::make_shared<HttpClient::Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return Error::msg(curl_share_strerror(CURLSHE_NOMEM)).wrap(context);
  CURLSHcode sc = CURLSHE_OK;
  auto share = [&](CURLSHoption option, auto value) {
    if (sc == CURLSHE_OK) sc = curl_share_setopt(shared->share, option, value);
  };
  share(CURLSHOPT_LOCKFUNC, &lock_share);
  share(CURLSHOPT_UNLOCKFUNC, &unlock_share);
  share(CURLSHOPT_USERDATA, static_cast<void*>(&shared->locks));
  share(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  share(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (sc != CURLSHE_OK) return Error::msg(curl_share_strerror(sc)).wrap(context);

  shared->headers = curl_slist_append(nullptr, "Accept: */*");
  if (!shared->headers) return Error::msg(curl_easy_strerror(CURLE_OUT_OF_MEMORY)).wrap(context);

  shared->roots.assign(reinterpret_cast<const char*>(arvolet_ca_bundle), arvolet_ca_bundle_size);
  if (!options.extra_ca_pem.empty()) {
    shared->roots += '\n';
    shared->roots += options.extra_ca_pem;
  }
  shared->options = std::move(options);

  HttpClient client;
  client.shared_ = std::move(shared);
  return client;
}

std::string status_text(long status) {
  const char* phrase = nullptr;
  switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 102: phrase = "Processing"; break;
    case 103: phrase = "Early Hints"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non-Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 208: phrase = "Already Reported"; break;
    case 226: phrase = "IM Used"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    // 306 is reserved and has no phrase of its own.
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Payload Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 418: phrase = "I'm a teapot"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Entity"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 425: phrase = "Too Early"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 506: phrase = "Variant Also Negotiates"; break;
    case 507: phrase = "Insufficient Storage"; break;
    case 508: phrase = "Loop Detected"; break;
    case 510: phrase = "Not Extended"; break;
    case 511: phrase = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

}  // namespace arvolet::net
