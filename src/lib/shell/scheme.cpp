// The app: scheme: page files, and the page's calls carried to the command
// handler or a service, each answered on the main loop.
#include <atomic>
#include <cstring>

#include "lib/shell/assets.h"
#include "lib/shell/permissions.h"
#include "lib/shell/shell_app.h"

namespace arvolet::shell {

namespace {

// The whole request body. A failed read must not pass for a shorter body: a
// file sent by the page would be stored cut.
Result<std::string> read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buf[64 * 1024];
  GError* error = nullptr;
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, &error);
    if (n == 0) break;
    if (n < 0) {
      std::string cause = error ? error->message : "ошибка чтения";
      g_clear_error(&error);
      g_object_unref(stream);
      return Error::msg(cause).wrap("не удалось прочитать тело запроса");
    }
    body.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

Result<IpcRequest> to_ipc_request(WebKitURISchemeRequest* request) {
  IpcRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  r.path = webkit_uri_scheme_request_get_path(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
  }
  auto body = read_body(request);
  if (!body) return std::move(body).error();
  r.body = std::move(body).value();
  return r;
}

// The caller must be the window's own page, of the app origin.
bool from_own_page(WebKitURISchemeRequest* request, WebKitWebView* view, const IpcRequest& r) {
  if (!view || webkit_uri_scheme_request_get_web_view(request) != view) return false;
  const char* page = webkit_web_view_get_uri(view);
  if (!page || !is_app_uri(page)) return false;
  for (const auto& [k, v] : r.headers)
    if (g_ascii_strcasecmp(k.c_str(), "origin") == 0 && v != kAppOrigin) return false;
  return true;
}

// Settles one request exactly once, from any thread, on the main loop. A call
// that is dropped without an answer still gets one, so the page never hangs.
class Pending {
 public:
  explicit Pending(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~Pending() {
    if (!answered_.exchange(true)) send(error_reply("команда завершилась без ответа"));
    // The last reference may go on a worker; the request is released on the main loop.
    post_to_main([r = request_] { g_object_unref(r); });
  }
  void answer(const Answer& a) {
    if (!answered_.exchange(true)) send(reply_for(a));
  }

 private:
  void send(HttpReply reply) {
    g_object_ref(request_);
    post_to_main([r = request_, reply = std::move(reply)] {
      finish_request(r, reply);
      g_object_unref(r);
    });
  }
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

Responder responder_for(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<Pending>(request);
  return [pending](Answer a) { pending->answer(a); };
}

}  // namespace

namespace {

// Takes `bytes`.
void finish_with(WebKitURISchemeRequest* request, int status, const std::string& content_type, GBytes* bytes) {
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // WebKit uses the type above itself but shows the page's fetch no header.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // WebKit treats a custom scheme's requests as cross-origin, even from its own pages.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Security-Policy");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, const HttpReply& reply) {
  finish_with(request, reply.status, reply.content_type, g_bytes_new(reply.body.data(), reply.body.size()));
}

void ShellApp::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) {
    finish_request(request, {404, "text/plain; charset=utf-8", "нет такого адреса"});
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !is_ipc_path(path)) {
    const Asset* asset = find_asset(manifest_.assets, path ? path : "/");
    if (!asset) {
      finish_request(request, {404, "text/plain; charset=utf-8", "нет такого файла"});
      return;
    }
    Result<std::string> bytes = read_asset(*asset);
    if (!bytes) {
      finish_request(request, {500, "text/plain; charset=utf-8", error_chain(bytes.error())});
      return;
    }
    auto* owned = new std::string(std::move(bytes).value());
    finish_with(request, 200, std::string(mime_type(asset->path)),
                g_bytes_new_with_free_func(owned->data(), owned->size(),
                                           [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
    return;
  }

  Result<IpcRequest> ipc = to_ipc_request(request);
  if (!ipc) {
    finish_request(request, error_reply(error_chain(ipc.error())));
    return;
  }
  if (!from_own_page(request, view, *ipc)) {
    finish_request(request, error_reply("команды принимаются только от страницы лаунчера"));
    return;
  }
  Result<DecodedCall> call = decode_ipc(std::move(ipc).value());
  if (!call) {
    finish_request(request, error_reply(error_chain(call.error())));
    return;
  }
  finish_ipc(request, std::move(call).value());
}

void ShellApp::finish_ipc(WebKitURISchemeRequest* request, DecodedCall call) {
  Responder respond = responder_for(request);
  if (!call.service) {
    CommandCall command{call.name, std::move(call.payload), respond};
    if (!commands_ || !commands_(shared_from_this(), std::move(command)))
      respond({false, unknown_command_text(call.name)});
    return;
  }
  if (auto allowed = check_service_call(manifest_.permissions, call.name, manifest_.window.label, true); !allowed) {
    respond({false, error_chain(allowed.error())});
    return;
  }
  ServiceCall sc{call.command, std::get<json::Value>(call.payload), respond};
  if (handle_core(*call.service, sc)) return;
  for (auto& s : services_)
    if (s->name() == *call.service && s->handle(*this, sc)) return;
  respond({false, "команда «" + call.name + "» в этой сборке лаунчера не поддерживается"});
}

}  // namespace arvolet::shell
