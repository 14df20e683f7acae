// The game server's status reply as bytes off the wire: decoded or refused
// with a text, never a crash or an allocation past the 1 MiB text limit.
#include <cstdint>

#include "launcher/status/server_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)arvolet::decode_status_reply(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
