#include "support/connections.h"

#include <winsock2.h>
#include <windows.h>

namespace arvolet::test {

namespace {

// The socket the listening thread accepted last, not yet taken.
thread_local SOCKET accepted = INVALID_SOCKET;

}  // namespace

std::uintptr_t note_accepted(std::uintptr_t sock) {
  accepted = static_cast<SOCKET>(sock);
  return sock;
}

std::vector<ConnectionDup> ConnectionFinder::new_connections(int) {
  SOCKET sock = accepted;
  accepted = INVALID_SOCKET;
  if (sock == INVALID_SOCKET) return {};
  // A socket of our own for the same connection: httplib closing its one
  // later cannot make ours name another.
  WSAPROTOCOL_INFOW info{};
  if (::WSADuplicateSocketW(sock, ::GetCurrentProcessId(), &info) != 0) return {};
  SOCKET dup = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (dup == INVALID_SOCKET) return {};
  known_.insert(static_cast<std::uint64_t>(dup));
  return {static_cast<ConnectionDup>(dup)};
}

void ConnectionFinder::forget(ConnectionDup dup) {
  known_.erase(static_cast<std::uint64_t>(dup));
  ::closesocket(static_cast<SOCKET>(dup));
}

void shut_connection(ConnectionDup dup) { ::shutdown(static_cast<SOCKET>(dup), SD_BOTH); }

}  // namespace arvolet::test
