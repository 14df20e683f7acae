#include "launcher/status/server_status.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "support/closed_port.h"

namespace arvolet {
namespace {

namespace asio = boost::asio;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// The deadline of the exchanges that should succeed: far past what a loaded
// machine needs.
constexpr std::chrono::milliseconds kRoomy = std::chrono::seconds(60);

std::string varint(std::uint32_t value) {
  std::string out;
  do {
    auto byte = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
    if (value) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value);
  return out;
}

// A status reply packet: length, id, text length, text.
std::string packet(std::string_view text, std::uint32_t id = 0) {
  std::string body = varint(id) + varint(static_cast<std::uint32_t>(text.size()));
  body += text;
  return varint(static_cast<std::uint32_t>(body.size())) + body;
}

// A game server on 127.0.0.1 for one status exchange: it reads the whole
// request and sends the scripted reply; then it ends its side of the stream,
// or, with `hold`, stays silent until the client closes the connection.
class FakeStatusServer {
 public:
  explicit FakeStatusServer(std::string reply, bool hold = false)
      : reply_(std::move(reply)), hold_(hold), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    port_ = acceptor_.local_endpoint().port();
    acceptor_.async_accept(peer_, [this](const boost::system::error_code& ec) {
      if (!ec) read_request();
    });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeStatusServer() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // What the client sent, once a whole request arrived (or after two minutes).
  std::string request() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 120s, [&] { return complete_; });
    return request_;
  }

 private:
  // The handshake's announced length plus the two bytes of the status request.
  static bool whole(const std::string& got) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < got.size() && i < 5; ++i) {
      length |= static_cast<std::uint32_t>(got[i] & 0x7F) << (7 * i);
      if (!(got[i] & 0x80)) return got.size() >= i + 1 + length + 2;
    }
    return false;
  }

  // On the server's thread, as every handler below.
  void read_request() {
    peer_.async_read_some(asio::buffer(buf_), [this](const boost::system::error_code& ec, std::size_t n) {
      got_.append(buf_, n);
      if (!ec && !whole(got_)) return read_request();
      {
        std::lock_guard lock(mutex_);
        request_ = got_;
        complete_ = true;
        cv_.notify_all();
      }
      asio::async_write(peer_, asio::buffer(reply_), [this](const boost::system::error_code&, std::size_t) {
        boost::system::error_code ignored;
        if (!hold_) peer_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        drain();
      });
    });
  }

  // Reads until the client closes the connection.
  void drain() {
    peer_.async_read_some(asio::buffer(buf_), [this](const boost::system::error_code& ec, std::size_t) {
      if (!ec) drain();
    });
  }

  std::string reply_;
  bool hold_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket peer_{io_};
  char buf_[4096];
  std::string got_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool complete_ = false;
  std::string request_;
};

TEST(ServerStatus, RequestBytes) {
  using namespace std::string_literals;
  // Body: id, protocol -1, host length and host as written, 25565 big-endian, next state.
  const std::string expected = "\x1A\x00\xFF\xFF\xFF\xFF\x0F\x10Play.Example.org\x63\xDD\x01\x01\x00"s;
  EXPECT_EQ(status_request_bytes("Play.Example.org", 25565), expected);
  EXPECT_EQ(status_request_bytes("", 1), "\x0A\x00\xFF\xFF\xFF\xFF\x0F\x00\x00\x01\x01\x01\x00"s);
}

TEST(ServerStatus, ReadsTheFourValuesOfTheReply) {
  FakeStatusServer server(packet(R"({"version":{"name":"1.20.1","protocol":763},)"
                                 R"("players":{"max":20,"online":3,"sample":[{"name":"a","id":"b"}]},)"
                                 R"("description":{"text":"Привет"},"favicon":"data:image/png;base64,AA=="})"));
  auto status = server_status(server.address(), kRoomy);
  ASSERT_TRUE(status) << error_chain(status.error());
  EXPECT_EQ(server.request(), status_request_bytes("127.0.0.1", server.port()));
  EXPECT_EQ(status->online, 3u);
  EXPECT_EQ(status->max, 20u);
  EXPECT_EQ(status->version, "1.20.1");
  EXPECT_LT(status->latencyMs, 5000u);
  EXPECT_EQ(json::to_compact_text(to_json(*status)),
            R"({"online":3,"max":20,"version":"1.20.1","latencyMs":)" + std::to_string(status->latencyMs) + "}");
}

TEST(ServerStatus, HostNameIsLookedUpAndSentAsWritten) {
  FakeStatusServer server(packet(R"({"players":{"online":1,"max":2}})"));
  auto status = server_status("localhost:" + std::to_string(server.port()), kRoomy);
  ASSERT_TRUE(status) << error_chain(status.error());
  EXPECT_EQ(server.request(), status_request_bytes("localhost", server.port()));
  EXPECT_EQ(status->max, 2u);
}

TEST(ServerStatus, ScriptedReplies) {
  const std::string mib_text = R"({"version":{"name":"big"}})" + std::string((1 << 20) - 26, ' ');
  ASSERT_EQ(mib_text.size(), 1u << 20);
  struct Case {
    const char* name;
    std::string reply;
    std::optional<ServerStatus> status;  // on success, latency aside
    const char* error = "";              // the outer message
    const char* cause = nullptr;         // part of the one cause, when there is one
  } cases[] = {
      {"nothing known", packet(R"({"description":"x"})"), ServerStatus{0, 0, "", 0}},
      {"only online", packet(R"({"players":{"online":7}})"), ServerStatus{7, 0, "", 0}},
      {"null version", packet(R"({"version":null,"players":null})"), ServerStatus{0, 0, "", 0}},
      {"exactly 1 MiB", packet(mib_text), ServerStatus{0, 0, "big", 0}},
      {"spaces around", packet(" \r\n{\"version\":{\"name\":\"ё\"}}\t"), ServerStatus{0, 0, "ё", 0}},
      {"wrong id", packet("{}", 1), std::nullopt, "неожиданный ответ сервера"},
      {"6-byte varint", "\x80\x80\x80\x80\x80\x01", std::nullopt, "битый varint в ответе сервера"},
      {"negative length", varint(4) + varint(0) + varint(0xFFFFFFFF), std::nullopt, "слишком длинный ответ сервера"},
      {"over 1 MiB", varint(8) + varint(0) + varint((1u << 20) + 1) + "{}", std::nullopt,
       "слишком длинный ответ сервера"},
      {"empty text", packet(""), std::nullopt, "непонятный ответ сервера", "at line"},
      {"version without name", packet(R"({"version":{}})"), std::nullopt, "непонятный ответ сервера",
       "missing field `name`"},
      {"repeated key", packet(R"({"players":{"online":1,"online":2}})"), std::nullopt, "непонятный ответ сервера",
       "duplicate field `online`"},
      {"negative count", packet(R"({"players":{"online":-1}})"), std::nullopt, "непонятный ответ сервера",
       "integer `-1`"},
      {"fractional count", packet(R"({"players":{"max":2.5}})"), std::nullopt, "непонятный ответ сервера",
       "floating point `2.5`"},
      {"count over u32", packet(R"({"players":{"max":4294967296}})"), std::nullopt, "непонятный ответ сервера",
       "4294967296"},
      {"trailing garbage", packet("{} {}"), std::nullopt, "непонятный ответ сервера", "trailing characters"},
      {"ends early", varint(20) + varint(0) + varint(18) + "{\"ver", std::nullopt, "End of file"},
  };
  // Over a socket, and decoded from the same bytes in memory.
  auto check = [](const Case& c, const Result<ServerStatus>& r, const char* how) {
    if (c.status) {
      ASSERT_TRUE(r) << c.name << " " << how << ": " << error_chain(r.error());
      ServerStatus got = *r;
      got.latencyMs = 0;
      EXPECT_EQ(got, *c.status) << c.name << " " << how;
      return;
    }
    ASSERT_FALSE(r) << c.name << " " << how;
    EXPECT_EQ(r.error().message(), c.error) << c.name << " " << how;
    ASSERT_EQ(r.error().links().size(), c.cause ? 2u : 1u) << c.name << " " << how << ": " << error_chain(r.error());
    if (c.cause) {
      EXPECT_NE(r.error().links()[1].message.find(c.cause), std::string::npos) << error_chain(r.error());
    }
  };
  for (const Case& c : cases) {
    FakeStatusServer server(c.reply);
    check(c, server_status(server.address(), kRoomy), "over TCP");
    check(c, decode_status_reply(c.reply), "in memory");
  }
}

TEST(ServerStatus, SilenceEndsAtTheDeadline) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"never answers", ""},
      {"stops mid-reply", varint(20) + varint(0)},
  };
  for (const Case& c : cases) {
    FakeStatusServer server(c.reply, true);
    const auto start = Clock::now();
    auto r = server_status(server.address(), 300ms);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(error_chain(r.error()), "сервер не ответил") << c.name;
    EXPECT_GE(took, 300ms) << c.name;
    // Short of the five-second default that an ignored deadline would give,
    // with seconds to spare for a loaded machine.
    EXPECT_LT(took, 5s) << c.name;
  }
}

TEST(ServerStatus, DefaultDeadlineIsFiveSeconds) {
  FakeStatusServer server("", true);
  const auto start = Clock::now();
  auto r = server_status(server.address());
  const auto took = Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "сервер не ответил");
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 30s);  // not some far longer wait; room for a loaded machine
}

TEST(ServerStatus, UnreachableServerIsTheIoError) {
  test::ClosedPort closed;  // nobody listens there
  auto r = server_status("127.0.0.1:" + std::to_string(closed.port()));
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().links().size(), 1u);
#ifdef _WIN32
  const std::string refused = platform::error_text(std::error_code(10061, std::system_category()));  // WSAECONNREFUSED
#else
  const std::string refused = "Connection refused";
#endif
  EXPECT_NE(r.error().message().find(refused), std::string::npos) << r.error().message();

  // An empty host names no server, not this machine.
  r = server_status(":" + std::to_string(closed.port()));
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().links().size(), 1u);
  EXPECT_NE(r.error().message().find("Host not found"), std::string::npos) << r.error().message();
}

TEST(ServerStatus, AddressAndPortParsing) {
  struct Case {
    const char* address;
    std::optional<ServerAddress> parsed;  // none: "неверный порт сервера"
  } cases[] = {
      {"mc.example.org", ServerAddress{"mc.example.org", 25565}},
      {"mc.example.org:25566", ServerAddress{"mc.example.org", 25566}},
      {"mc.example.org:+25566", ServerAddress{"mc.example.org", 25566}},
      {"Mc.Example.Org:0", ServerAddress{"Mc.Example.Org", 0}},
      {"h:65535", ServerAddress{"h", 65535}},
      {"h:00080", ServerAddress{"h", 80}},
      {" h :1", ServerAddress{" h ", 1}},
      {"a:b:7", ServerAddress{"a:b", 7}},
      {"::1", ServerAddress{":", 1}},
      {"[::1]:25565", ServerAddress{"[::1]", 25565}},
      {"", ServerAddress{"", 25565}},
      {"h:", std::nullopt},
      {"h:+", std::nullopt},
      {"h:65536", std::nullopt},
      {"h:99999999999999999999", std::nullopt},
      {"h:-1", std::nullopt},
      {"h:25a", std::nullopt},
      {"h: 25", std::nullopt},
      {"h:++1", std::nullopt},
      {"fe80::abcd", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = parse_server_address(c.address);
    if (c.parsed) {
      ASSERT_TRUE(r) << c.address << ": " << error_chain(r.error());
      EXPECT_EQ(*r, *c.parsed) << c.address;
      continue;
    }
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().message(), "неверный порт сервера") << c.address;
    EXPECT_EQ(r.error().links().size(), 2u) << c.address;
  }
  // The command fails the same way before it connects anywhere.
  auto r = server_status("127.0.0.1:x");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "неверный порт сервера: недопустимая цифра в «x»");
}

}  // namespace
}  // namespace arvolet
