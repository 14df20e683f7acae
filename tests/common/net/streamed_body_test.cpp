// Request bodies streamed from their source with a known length, and the
// limit on a whole exchange.
#include "common/net/streamed_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "common/net/http_client.h"
#include "support/fake_http.h"

namespace arvolet::net {
namespace {

using namespace std::chrono_literals;

HttpClient client() {
  auto made = build_http_client();
  EXPECT_TRUE(made);
  return std::move(made).value();
}

// A body over `bytes` that records the largest piece asked for.
struct Source {
  std::string bytes;
  std::size_t at = 0;
  std::size_t largest = 0;
  StreamedBody body(std::uint64_t length) {
    StreamedBody b;
    b.length = length;
    b.read = [this](char* buffer, std::size_t max) -> Result<std::size_t> {
      largest = std::max(largest, max);
      std::size_t n = std::min(max, bytes.size() - at);
      std::copy_n(bytes.data() + at, n, buffer);
      at += n;
      return n;
    };
    return b;
  }
};

HttpRequest put(const test::FakeHttp& server, StreamedBody& body) {
  HttpRequest request;
  request.method = "PUT";
  request.url = server.url("/up");
  request.stream = &body;
  return request;
}

TEST(StreamedBody, ArrivesWholeInSmallPiecesWithItsLength) {
  test::FakeHttp server;
  server.route("PUT", "/up", test::Reply{.status = 201});
  Source source{std::string(100'000, 'x')};
  for (std::size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = static_cast<char>('a' + i % 26);
  StreamedBody body = source.body(source.bytes.size());
  auto reply = client().send(put(server, body));
  ASSERT_TRUE(reply) << error_chain(reply.error());
  EXPECT_EQ(reply->status, 201);
  auto got = server.requests().at(0);
  EXPECT_EQ(got.body, source.bytes);
  EXPECT_EQ(got.header("content-length"), "100000");
  EXPECT_LE(source.largest, kStreamPiece);
}

TEST(StreamedBody, ASourceThatFailsOrDisagreesStopsTheRequest) {
  test::FakeHttp server;
  server.route("PUT", "/up", test::Reply{.status = 201});
  struct Case {
    const char* what;
    std::uint64_t length;
    std::string bytes;
    bool fail;
    std::string text;
  } cases[] = {
      {"short", 10, "12345", false, "тело запроса короче заявленного"},
      {"source error", 10, "1234567890", true, "источник сломался"},
  };
  for (const Case& c : cases) {
    Source source{c.bytes};
    StreamedBody body = source.body(c.length);
    if (c.fail) body.read = [](char*, std::size_t) -> Result<std::size_t> { return Error::msg("источник сломался"); };
    auto reply = client().send(put(server, body));
    ASSERT_FALSE(reply) << c.what;
    EXPECT_EQ(error_chain(reply.error()), c.text) << c.what;
  }
}

TEST(StreamedBody, TheWholeExchangeHasItsLimit) {
  test::FakeHttp server;
  server.route("PUT", "/up", test::Reply{.status = 201, .delay_head = 1h});
  Source source{"abc"};
  StreamedBody body = source.body(3);
  HttpRequest request = put(server, body);
  request.time_limit = 200ms;
  auto reply = client().send(request);
  ASSERT_FALSE(reply);
  EXPECT_EQ(error_chain(reply.error()), "нет связи с " + server.url("/up") + ": сервер не отвечает");
}

}  // namespace
}  // namespace arvolet::net
