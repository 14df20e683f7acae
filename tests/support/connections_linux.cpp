#include "support/connections.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string>

namespace arvolet::test {

namespace {

bool is_loopback_port(const sockaddr_storage& a, int port) {
  if (a.ss_family != AF_INET) return false;
  const auto& in = reinterpret_cast<const sockaddr_in&>(a);
  return ntohs(in.sin_port) == port && ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK;
}

// Duplicates of the server-side sockets of `port` on 127.0.0.1 that are not
// yet among `held` (by inode), whose inodes it adds there. httplib never hands
// out its sockets, so we look among our own descriptors; while the server
// listens, no other socket can have that local port.
std::vector<ConnectionDup> dup_new_connections(int port, std::set<std::uint64_t>& held) {
  std::vector<ConnectionDup> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    // Only sockets are duplicated (and closed again): never a file.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || !is_loopback_port(local, port)) continue;
    int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) continue;
    // Checked again on our duplicate, which cannot be closed and reused meanwhile.
    struct stat st {};
    sockaddr_storage peer{};
    len = sizeof local;
    socklen_t peer_len = sizeof peer;
    bool ours = ::fstat(dup, &st) == 0 && S_ISSOCK(st.st_mode) &&
                ::getsockname(dup, reinterpret_cast<sockaddr*>(&local), &len) == 0 && is_loopback_port(local, port) &&
                ::getpeername(dup, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 && held.insert(static_cast<std::uint64_t>(st.st_ino)).second;
    if (ours) {
      out.push_back(dup);
    } else {
      ::close(dup);
    }
  }
  return out;
}

}  // namespace

std::vector<ConnectionDup> ConnectionFinder::new_connections(int port) { return dup_new_connections(port, known_); }

void ConnectionFinder::forget(ConnectionDup dup) {
  struct stat st {};
  if (::fstat(static_cast<int>(dup), &st) == 0) known_.erase(static_cast<std::uint64_t>(st.st_ino));
  ::close(static_cast<int>(dup));
}

void watch_stopping(const std::atomic<bool>*) {}

void shut_connection(ConnectionDup dup) { ::shutdown(static_cast<int>(dup), SHUT_RDWR); }

}  // namespace arvolet::test
