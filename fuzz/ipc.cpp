// The page's calls as the web view hands them over: the first line is the
// path, a first byte picks JSON or raw, the rest is the body. A call is
// decoded or refused with a text; a decoded JSON call is an object.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/shell/ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool raw = data[0] & 1;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t nl = rest.find('\n');
  arvolet::shell::IpcRequest request;
  request.method = data[0] & 2 ? "GET" : "POST";
  request.path = std::string(arvolet::shell::kIpcPrefix) + rest.substr(0, nl);
  if (nl != std::string::npos) request.body = rest.substr(nl + 1);
  request.headers = {{"Content-Type", raw ? "application/octet-stream" : "application/json"},
                     {"X-Pack", rest.substr(0, 8)}};
  auto call = arvolet::shell::decode_ipc(std::move(request));
  if (!call) return 0;
  if (call->name.empty()) std::abort();
  if (const auto* json = std::get_if<arvolet::json::Value>(&call->payload)) {
    if (json->kind() != arvolet::json::Kind::Object) std::abort();
  }
  return 0;
}
