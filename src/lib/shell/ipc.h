// The wire form of the page's calls: POST app://localhost/__ipc/<name>, where
// <name> is a launcher command or "plugin:<service>|<command>" (percent-encoded
// by the page). A JSON call carries its camelCase argument object as the body;
// a raw call (content type application/octet-stream) carries bytes and its
// headers. Answers: 200 with the result's JSON text, or 400 with the error
// text. Everything here is pure and may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "launcher/commands/call.h"

namespace arvolet::shell {

// The path prefix of every call.
inline constexpr std::string_view kIpcPrefix = "/__ipc/";

// A request as the web view hands it over.
struct IpcRequest {
  std::string method;
  std::string path;  // as in the URL, still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A decoded call. For a service call `service` and `command` are set and the
// payload is always JSON.
struct DecodedCall {
  std::string name;
  Payload payload;
  std::optional<std::string> service;
  std::string command;
};

// What goes back to the web view.
struct HttpReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

// "%41" → "A"; fails on a "%" not followed by two hexadecimal digits. "+" stays.
std::optional<std::string> percent_decode(std::string_view text);

// True when `path` is a call (starts with kIpcPrefix).
bool is_ipc_path(std::string_view path);

// Decodes a call. Fails with a Russian text: a method other than POST, a name
// that cannot be decoded or is empty, a "plugin:" name without "|", a JSON body
// that does not parse or is not an object. An empty JSON body reads as {}.
// Header names of a raw call become lower-case.
Result<DecodedCall> decode_ipc(IpcRequest request);

// The page's origin; its files are under "app://localhost/".
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for the origin itself and every address below it. Pure.
bool is_app_uri(std::string_view uri);

// The reply for a command's answer.
HttpReply reply_for(const Answer& answer);
// The reply for an error text (400, text/plain; charset=utf-8).
HttpReply error_reply(std::string text);

// The text for a name that no one handles: "неизвестная команда «name»".
std::string unknown_command_text(std::string_view name);

}  // namespace arvolet::shell
