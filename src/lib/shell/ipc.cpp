/*
 * Translates between the web view's requests and the launcher's calls. Decoding checks the method,
 * the path, the command name and then the body, stopping at the first failure, and yields either
 * raw bytes with headers or a JSON object. On the way back an answer becomes a status, a content
 * type and a body.
 */
#include "lib/shell/ipc.h"

#include <algorithm>
#include <cctype>

#include "common/json/dom.h"

namespace arvolet::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string s) {
  // The unsigned char parameter keeps bytes above 127 from turning negative, which std::tolower
  // does not accept.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The name must be given in lower case, since only the stored keys are lowered. The first match
// wins, and the pointer is valid only while the request's headers stay unchanged.
const std::string* find_header(const IpcRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (lower(k) == name) return &v;
  return nullptr;
}

bool is_raw(const IpcRequest& r) {
  const std::string* type = find_header(r, "content-type");
  // A prefix test, so a content type followed by parameters still counts as raw.
  return type && lower(*type).rfind("application/octet-stream", 0) == 0;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A missing digit and a non-hexadecimal one both become -1, so "%4" fails just like "%zz".
    // "%41" gives 4 * 16 + 1 = 65, which is "A".
    int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool is_ipc_path(std::string_view path) { return path.substr(0, kIpcPrefix.size()) == kIpcPrefix; }

Result<DecodedCall> decode_ipc(IpcRequest request) {
  if (request.method != "POST")
    return Error::msg("команды принимаются только методом POST, а не " + request.method);
  if (!is_ipc_path(request.path)) return Error::msg("это не вызов команды: " + request.path);
  std::string_view encoded = std::string_view(request.path).substr(kIpcPrefix.size());
  // The query is cut before decoding, so a "%3F" inside the name stays part of it while a literal
  // "?" ends it.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::optional<std::string> name = percent_decode(encoded);
  if (!name) return Error::msg("испорченное имя команды: " + std::string(encoded));
  if (name->empty()) return Error::msg("не указано имя команды");

  DecodedCall call;
  call.name = *name;
  // "plugin:window|close" gives service "window" and command "close"; 7 is the length of
  // "plugin:". The split is at the first "|", and later ones stay in the command.
  if (name->rfind("plugin:", 0) == 0) {
    std::size_t bar = name->find('|');
    if (bar == std::string::npos) return Error::msg("в имени команды нет «|»: " + *name);
    call.service = name->substr(7, bar - 7);
    call.command = name->substr(bar + 1);
  }

  // A service call skips this branch whatever its content type, so its body must be JSON.
  if (is_raw(request) && !call.service) {
    RawPayload raw{std::move(request.body), {}};
    for (const auto& [k, v] : request.headers) raw.headers.emplace_back(lower(k), v);
    call.payload = std::move(raw);
    return call;
  }
  std::string_view body = request.body;
  // A body of nothing but whitespace also counts as empty, so a command without arguments needs no
  // body.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) body = "{}";
  Result<json::Value> args = json::parse(body);
  if (!args) return std::move(args).error().wrap("аргументы команды «" + *name + "» — не JSON");
  if (args->kind() != json::Kind::Object)
    return Error::msg("аргументы команды «" + *name + "» должны быть JSON-объектом");
  call.payload = std::move(*args);
  return call;
}

bool is_app_uri(std::string_view uri) {
  return uri == kAppOrigin || (uri.starts_with(kAppOrigin) && uri.substr(kAppOrigin.size()).starts_with('/'));
}

HttpReply reply_for(const Answer& answer) {
  if (!answer.ok) return error_reply(answer.text);
  // A successful answer's text is already JSON and is passed on unchanged.
  return {200, "application/json", answer.text};
}

HttpReply error_reply(std::string text) { return {400, "text/plain; charset=utf-8", std::move(text)}; }

std::string unknown_command_text(std::string_view name) {
  return "неизвестная команда «" + std::string(name) + "»";
}

}  // namespace arvolet::shell
