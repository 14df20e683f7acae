// A port of 127.0.0.1 that certainly refuses connections for as long as the
// object lives: our socket holds it bound but never listens, so nothing else
// can take it meanwhile (a port merely freed may be reused at once).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace arvolet::test {

class ClosedPort {
 public:
  // Throws when no socket can be bound.
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "") const;

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
  int port_ = 0;
};

}  // namespace arvolet::test
