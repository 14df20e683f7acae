/*
 * Exercises FakeHttp over real loopback sockets with two kinds of client. The tests of routing,
 * recording and folder serving use httplib, where a parsed response is enough; those of cut bodies
 * and shutdown use RawConnection, where the exact bytes and the way a connection ends matter. Each
 * test starts its own server, registers its routes before it sends anything, then checks what the
 * client received and, in some tests, the server's log and counters.
 */
#include "support/fake_http.h"

#include "support/httplib.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace arvolet::test {
namespace {

using namespace std::chrono_literals;

// A bare client socket, to see the bytes exactly as the server sends them.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    boost::system::error_code ec;
    socket_.connect({boost::asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)}, ec);
    EXPECT_FALSE(ec) << ec.message();
    // A fault must fail the test, not hang it.
#ifdef _WIN32
    DWORD limit = 120000;
#else
    // Seconds and microseconds here, milliseconds in the Windows branch: both mean 120 s.
    timeval limit{120, 0};
#endif
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                 sizeof limit);
  }

  // Only sends; the reply waits for read(), so a test can hold several requests open at once.
  // ASSERT_EQ leaves this function alone, so after a failed write the calling test still goes on.
  void get(std::string_view path) {
    std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    boost::system::error_code ec;
    ASSERT_EQ(boost::asio::write(socket_, boost::asio::buffer(request), ec), request.size()) << ec.message();
  }

  // Reads until `done` holds for all bytes received, the peer closed, or
  // 120 s passed; returns all bytes received.
  const std::string& read(const std::function<bool(const std::string&)>& done = nullptr) {
    char buf[4096];
    // `done` is asked before each read, so bytes that already satisfy it return without blocking.
    // Without `done` only an error or the peer's close ends the loop.
    while (!done || !done(received_)) {
      boost::system::error_code ec;
      std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
      if (ec) {
        // Only an orderly close counts; after a reset or another error closed() stays false.
        closed_ = ec == boost::asio::error::eof;
        break;
      }
      // Bytes pile up over the connection's whole life, so a second read() returns the earlier
      // ones as well.
      received_.append(buf, n);
    }
    return received_;
  }
  bool closed() const { return closed_; }

 private:
  // Must stay declared before socket_, which is built from it and has to be destroyed first.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
  std::string received_;
  bool closed_ = false;
};

// Gives "" both for an empty body and while the head is still incomplete, so a predicate built on
// it simply keeps reading.
std::string body_of(const std::string& response) {
  std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

TEST(FakeHttp, RoutesRepliesAndRecordsEveryRequest) {
  FakeHttp server;
  server.route("GET", "/a", Reply{.body = "hello", .content_type = "text/plain"});
  server.route("POST", "/echo", Handler([](const RecordedRequest& r) {
                 return Reply{.status = 201, .headers = {{"X-Seen", r.header("x-thing")}}, .body = r.body + "!"};
               }));
  server.route("GET", "/gz", Reply{.body = std::string(1000, 'z'), .gzip = true});

  httplib::Client client("127.0.0.1", server.port());
  // Otherwise httplib could hand back the unpacked body, and the checks on the gzip bytes would
  // not see what was sent.
  client.set_decompress(false);
  // Lets all four requests share one connection, which the connections() check at the end relies
  // on.
  client.set_keep_alive(true);
  // The client offers gzip: a text body must still go out as it is.
  httplib::Headers headers{{"X-Thing", "V"}, {"Accept-Encoding", "gzip"}};
  auto a = client.Get("/a?x=1&y=%20z", headers);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "hello");
  EXPECT_FALSE(a->has_header("Content-Encoding"));

  auto echo = client.Post("/echo", headers, "data", "text/plain");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 201);
  EXPECT_EQ(echo->get_header_value("X-Seen"), "V");
  EXPECT_EQ(echo->body, "data!");

  auto gz = client.Get("/gz");
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  ASSERT_GE(gz->body.size(), 2u);
  // The two bytes every gzip stream starts with. A thousand equal bytes shrink well below 1000, so
  // the size check also tells packed from plain.
  EXPECT_EQ(gz->body.substr(0, 2), "\x1f\x8b");
  EXPECT_LT(gz->body.size(), 1000u);

  auto missing = client.Get("/a/b%20c");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");

  std::vector<RecordedRequest> log = server.requests();
  // Four, because the request without a route is recorded too. Fatal, since the lines below index
  // into the log.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/a");
  EXPECT_EQ(log[0].query, "x=1&y=%20z");
  EXPECT_EQ(log[0].header("X-THING"), "V");
  EXPECT_EQ(log[0].headers.count("x-thing"), 1u);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].body, "data");
  EXPECT_EQ(log[3].path, "/a/b%20c");
  EXPECT_EQ(log[3].query, "");
  EXPECT_EQ(server.count("/a"), 1u);
  EXPECT_EQ(server.connections(), 1u);
}

TEST(FakeHttp, ServesAFolderAsItLiesAtEachRequest) {
  TempDir site;
  site.write("out/index.json", "{}");
  site.write("out/objects/ab/abcd", "v1");
  // Lies beside the served folder, so a path that climbed out with ".." would find a real file
  // instead of a natural 404.
  site.write("secret.txt", "no");
  FakeHttp server;
  server.serve_folder("/pack/", site / "out");
  server.route("GET", "/pack/index.json", Reply{.body = "routed"});

  httplib::Client client("127.0.0.1", server.port());
  // Folds status and body into one string: a 404 with an empty body reads "404 ", with the blank
  // at its end.
  auto body = [&](const char* path) {
    auto r = client.Get(path);
    return r ? std::to_string(r->status) + " " + r->body : std::string("no reply");
  };
  EXPECT_EQ(body("/pack/objects/ab/abcd"), "200 v1");
  site.write("out/objects/ab/abcd", "v2");
  EXPECT_EQ(body("/pack/objects/ab/abcd"), "200 v2");
  // The folder holds "{}" under this name, so "routed" shows that the exact route wins.
  EXPECT_EQ(body("/pack/index.json"), "200 routed");
  // In order: a missing file, a directory, a ".." component, the same percent-encoded, the bare
  // prefix, and a path outside the prefix.
  for (const char* path : {"/pack/objects/ab/none", "/pack/objects/ab", "/pack/../secret.txt", "/pack/%2e%2e/secret.txt",
                           "/pack/", "/other/objects/ab/abcd"}) {
    EXPECT_EQ(body(path), "404 ") << path;
  }
  EXPECT_EQ(server.count("/pack/objects/ab/abcd"), 2u);
}

TEST(FakeHttp, CloseMidBodyLeavesTheLengthUnmet) {
  FakeHttp server;
  // Four of ten body bytes go out, yet the head still announces 10; that gap is how a client can
  // notice the cut.
  server.route("GET", "/cut", Reply{.body = "0123456789", .cut_after = 4, .close_mid_body = true});
  RawConnection conn(server.port());
  conn.get("/cut");
  std::string response = conn.read();
  EXPECT_TRUE(conn.closed());
  EXPECT_NE(response.find("Content-Length: 10\r\n"), std::string::npos) << response;
  EXPECT_EQ(body_of(response), "0123");
}

TEST(FakeHttp, DestructionEndsStallsAndIdleConnectionsAtOnce) {
  auto server = std::make_unique<FakeHttp>();
  // Stalls after "0123" for the default stall_for of one hour.
  server->route("GET", "/stall", Reply{.body = "0123456789", .cut_after = 4});
  server->route("GET", "/silent", Reply{.delay_head = 1h});
  server->route("GET", "/ok", Reply{.body = "ok"});

  RawConnection stalled(server->port());
  stalled.get("/stall");
  RawConnection silent(server->port());
  silent.get("/silent");
  // A finished request on a kept-alive connection, like a client's pool.
  RawConnection idle(server->port());
  idle.get("/ok");
  ASSERT_EQ(body_of(idle.read([](const std::string& s) { return body_of(s) == "ok"; })), "ok");
  ASSERT_EQ(body_of(stalled.read([](const std::string& s) { return body_of(s).size() >= 4; })), "0123");
  // Connected, and never a byte sent.
  RawConnection mute(server->port());
  // Waits until /stall and /silent are both being answered and all four connections are accepted,
  // the mute one included. Destroying the server earlier could miss one of the states under test.
  for (auto start = std::chrono::steady_clock::now(); server->in_flight() < 2 || server->connections() < 4;) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, 120s);  // only against a hang
    std::this_thread::sleep_for(1ms);
  }

  // Each of them would otherwise hold the destructor for an hour.
  server.reset();

  // The first four bytes were kept from the read above; equality shows that ending the stall sent
  // no more of the body.
  EXPECT_EQ(body_of(stalled.read()), "0123");
  EXPECT_TRUE(stalled.closed());
  // The delay comes before the head, so not even a status line may arrive.
  EXPECT_EQ(silent.read(), "");
  EXPECT_TRUE(silent.closed());
  idle.read();
  EXPECT_TRUE(idle.closed());
  EXPECT_EQ(mute.read(), "");
  EXPECT_TRUE(mute.closed());
}

}  // namespace
}  // namespace arvolet::test
