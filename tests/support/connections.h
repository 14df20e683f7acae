// The fake servers' hold on the connections they accept: a duplicate of each
// one's socket while it is served, so that stopping can end every connection
// at once, idle or silent ones too. httplib never hands its sockets out;
// Linux finds them among the process's descriptors, Windows notes each one
// as httplib accepts it (note_accepted).
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

namespace arvolet::test {

// Our duplicate of one connection's socket (a descriptor, or a SOCKET).
using ConnectionDup = std::intptr_t;

// Which server-side sockets of a port are new. One per server, used under
// the server's own lock.
class ConnectionFinder {
 public:
  ConnectionFinder() = default;
  ConnectionFinder(const ConnectionFinder&) = delete;
  ConnectionFinder& operator=(const ConnectionFinder&) = delete;

  // Duplicates of the sockets of `port` on 127.0.0.1 accepted since the last
  // call and not yet known (one, as a rule). On the listening thread, right
  // after an accept. Never throws; a socket that cannot be duplicated is
  // left out (stopping then waits for it as httplib would).
  std::vector<ConnectionDup> new_connections(int port);

  // Closes the duplicate, whose connection has ended.
  void forget(ConnectionDup dup);

 private:
  std::set<std::uint64_t> known_;  // the held sockets' identities (Linux: inodes)
};

// Shuts the duplicate's connection down both ways: a read or write waiting on
// it ends at once. Any thread.
void shut_connection(ConnectionDup dup);

// Has httplib's waits on the calling thread, which serves one server's
// connections, end as soon as `stopping` is set (Windows, where a socket shut
// down by another thread never shows as readable to a wait; Linux needs
// nothing). Null stops watching.
void watch_stopping(const std::atomic<bool>* stopping);

#ifdef _WIN32
// Notes `sock`, just accepted on the calling thread, for the next
// new_connections there; gives `sock` back.
std::uintptr_t note_accepted(std::uintptr_t sock);

// httplib's WSAPoll: as WSAPoll, in slices, answering every socket readable
// once the watched server is stopping (watch_stopping).
int watched_poll(void* fds, unsigned long count, int timeout_ms);
#endif

}  // namespace arvolet::test
