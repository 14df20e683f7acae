#include "support/connections.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>

namespace arvolet::test {

namespace {

// The socket the listening thread accepted last, not yet taken.
thread_local SOCKET accepted = INVALID_SOCKET;
// The stopping flag of the server whose connection this thread serves.
thread_local const std::atomic<bool>* watched = nullptr;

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

void watch_stopping(const std::atomic<bool>* stopping) { watched = stopping; }

int watched_poll(void* fds, unsigned long count, int timeout_ms) {
  auto* polled = static_cast<WSAPOLLFD*>(fds);
  constexpr int kSlice = 10;
  for (int waited = 0;; waited += kSlice) {
    if (watched != nullptr && watched->load()) {
      for (unsigned long i = 0; i < count; ++i) polled[i].revents = POLLIN | POLLHUP;
      return static_cast<int>(count);
    }
    const int left = timeout_ms < 0 ? kSlice : std::min(kSlice, timeout_ms - waited);
    const int got = ::WSAPoll(polled, count, std::max(left, 0));
    if (got != 0 || (timeout_ms >= 0 && waited + kSlice >= timeout_ms)) return got;
  }
}

}  // namespace arvolet::test
