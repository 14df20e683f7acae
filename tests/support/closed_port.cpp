#include "support/closed_port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <stdexcept>

namespace arvolet::test {

namespace asio = boost::asio;

struct ClosedPort::Socket {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
};

ClosedPort::ClosedPort() : socket_(std::make_unique<Socket>()) {
  boost::system::error_code ec;
  socket_->socket.open(asio::ip::tcp::v4(), ec);
  // Windows would let another socket bind the same port unless told not to.
#ifdef _WIN32
  if (!ec) {
    BOOL exclusive = TRUE;
    ::setsockopt(socket_->socket.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  }
#endif
  if (!ec) socket_->socket.bind({asio::ip::address_v4::loopback(), 0}, ec);
  if (ec) throw std::runtime_error("no port of 127.0.0.1 could be held: " + ec.message());
  port_ = socket_->socket.local_endpoint(ec).port();
  if (ec) throw std::runtime_error("no port of 127.0.0.1 could be held: " + ec.message());
}

ClosedPort::~ClosedPort() = default;

std::string ClosedPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace arvolet::test
