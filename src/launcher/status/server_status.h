// The game server's status as the server list shows it: one status exchange
// of the game's own TCP protocol (handshake, status request, one reply whose
// JSON is reduced to four values), under one deadline for all of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/record.h"
#include "common/json/write.h"

namespace arvolet {

// What the page shows of a server.
struct ServerStatus {
  std::uint32_t online = 0;     // players on it; 0 when the reply names none
  std::uint32_t max = 0;        // player slots; 0 when the reply names none
  std::string version;          // the server's version name; "" when none
  std::uint64_t latencyMs = 0;  // lookup, connection and the whole reply, whole ms
  bool operator==(const ServerStatus&) const = default;
};

// {"online":…,"max":…,"version":…,"latencyMs":…}, in this order.
json::Ordered to_json(const ServerStatus& status);

// An address split for connecting: the host exactly as written (not trimmed,
// brackets kept) and the port.
struct ServerAddress {
  std::string host;
  std::uint16_t port = 25565;
  bool operator==(const ServerAddress&) const = default;
};

// Splits at the last ":"; without one the port is 25565. The port text is an
// optional "+" and decimal digits up to 65535; anything else fails with
// "неверный порт сервера" over the number's fault. Pure.
Result<ServerAddress> parse_server_address(std::string_view address);

// The bytes sent in one write: the handshake packet (protocol -1, `host`,
// `port` big-endian, next state "status") and the status request. Pure.
std::string status_request_bytes(std::string_view host, std::uint16_t port);

// The status in the reply bytes a server sent (`latencyMs` 0), decoded as
// server_status does from the socket: bytes after the packet are ignored,
// running out early fails with the network layer's end-of-file text, the
// other failures are those of server_status. Pure; any thread.
Result<ServerStatus> decode_status_reply(std::string_view bytes);

// The status of the server at `address` ("host" or "host:port"). Everything,
// the parsing of the address included, must end within `deadline`. Fails with:
//   "неверный порт сервера" over the number's fault;
//   the I/O error as the network layer words it (lookup, connection, an
//     early end of the reply), with no text of our own;
//   "битый varint в ответе сервера" for a VarInt longer than 5 bytes;
//   "неожиданный ответ сервера" for a reply packet id other than 0;
//   "слишком длинный ответ сервера" for a text over 1 MiB;
//   "непонятный ответ сервера" over the JSON reader's message;
//   "сервер не ответил" when the deadline passed first (a reply complete by
//     then still counts).
// Blocks the calling thread (a worker) for at most about `deadline`; any
// number may run at once. Not cancellable.
Result<ServerStatus> server_status(std::string_view address,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace arvolet
