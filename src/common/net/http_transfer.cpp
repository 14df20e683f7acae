#include "common/net/http_transfer.h"

#include <strings.h>

#include "common/net/http_pool.h"

namespace arvolet::net::detail {

namespace {

constexpr const char* kUserAgent = "brakmoorarvolet/0.2.1";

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
  // Both flags are tested here rather than only as bytes arrive: this runs
  // while the server is silent too, so a stop never waits for the server.
  if (t.hooks->cancel && t.hooks->cancel->load()) {
    t.cancelled = true;
    return 1;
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

// Sets options until the first one fails, remembering that failure.
struct Options {
  CURL* easy;
  CURLcode rc = CURLE_OK;
  template <class T>
  void operator()(CURLoption option, T value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  }
};

}  // namespace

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
  std::string range;
  if (t.hooks->range_from) {
    range = std::to_string(*t.hooks->range_from) + "-";
    set(CURLOPT_RANGE, range.c_str());
    // A range of a gzip-encoded reply would count encoded bytes.
    set(CURLOPT_ACCEPT_ENCODING, "identity");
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
Error aborted_error(const std::string& url) { return Error::msg("запрос " + url + " прерван"); }

std::string failure_message(const Transfer& t, CURLcode& rc, const char* error_buffer, const HttpOptions& opt) {
  if (t.silent_too_long) {
    rc = CURLE_OPERATION_TIMEDOUT;
    return std::string(curl_easy_strerror(rc)) + " (no data for " + std::to_string(opt.read_timeout.count()) + " ms)";
  }
  return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
}

}  // namespace arvolet::net::detail
