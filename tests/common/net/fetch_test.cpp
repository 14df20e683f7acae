/*
 * Checks fetch_bytes and the helpers around it: telling local paths from http addresses, joining a
 * relative address to a base, and capping what is held in memory. Local cases read from a
 * temporary directory; remote ones talk to a scripted server in the same process that can stall,
 * cut a body short or send it slowly. Much of the checking is on errors, both their text and their
 * number of links, since a failure to connect, a bad status and a broken body must each read
 * differently.
 */
#include "common/net/fetch.h"

#include <chrono>

#include <gtest/gtest.h>

#include "common/files.h"
#include "support/closed_port.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"

namespace arvolet::net {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::FakeHttp;
using test::Reply;

HttpClient test_client() { return test::roomy_http_client(); }

// Short time-outs, for the cases of a server that never answers.
HttpClient quick_client() {
  // The read time-out is what a test using this client waits out against a silent server, so it
  // sets how long that test runs.
  HttpOptions options;
  options.connect_timeout = 2000ms;
  options.read_timeout = 1000ms;
  return std::move(build_http_client(options)).value();
}

// Gives assertions a text to print in either case, as error() may be read only from a failed
// result.
std::string failure(const Result<std::string>& r) { return r ? "(succeeded)" : error_chain(r.error()); }

TEST(Fetch, ClassifySource) {
  using K = Source::Kind;
  const struct {
    const char* location;
    K kind;
    const char* text;
  } cases[] = {
      {"file:///C:/Games/My%20Pack/index.json", K::Local, "C:/Games/My Pack/index.json"},
      {"file://C:/pack/index.json", K::Local, "C:/pack/index.json"},
      {"file:///srv/pack/index.json", K::Local, "/srv/pack/index.json"},
      {"file:///C:", K::Local, "C:"},
      {"file:///", K::Local, "/"},
      {"file://", K::Local, ""},
      {"file:///srv/a%20%20b%2", K::Local, "/srv/a  b%2"},
      {"file:///srv/%2520%41", K::Local, "/srv/%2520%41"},
      {"file:///ab:c", K::Local, "/ab:c"},
      {"HTTP://example.test/x", K::Local, "HTTP://example.test/x"},
      {"File:///srv/x", K::Local, "File:///srv/x"},
      {"C:\\Games\\x%20y.json", K::Local, "C:\\Games\\x%20y.json"},
      {"packs/x.json", K::Local, "packs/x.json"},
      {"", K::Local, ""},
      {"https://x", K::Remote, "https://x"},
      {"http://h/a%20b", K::Remote, "http://h/a%20b"},
  };
  for (const auto& c : cases) {
    Source s = classify_source(c.location);
    EXPECT_EQ(s.kind, c.kind) << c.location;
    EXPECT_EQ(s.text, c.text) << c.location;
  }
}

TEST(Fetch, RequireHttpUrlRefusesWhatReadsLocalFiles) {
  for (const char* url : {"https://cdn.example/mods/a.jar", "http://127.0.0.1:8/x"}) {
    EXPECT_TRUE(require_http_url(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "/etc/passwd", "C:\\x.jar", "HTTPS://x/y", "ftp://x/y", ""}) {
    Result<void> r = require_http_url(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(error_chain(r.error()), std::string("недопустимый адрес в ответе сервера: ") + url);
  }
}

TEST(Fetch, ResolveUrl) {
  // A full address or an absolute Windows path replaces the base; the rest is plain joining with
  // no clean-up, so "b/" and "/x" give "b//x" and ".." stays. "C:x" lacks the slash that makes a
  // drive path absolute. "\\server" and "\\server\" name no share, so they are joined as well.
  const struct {
    const char* base;
    const char* url;
    const char* full;
  } cases[] = {
      {"https://h/p/", "https://other/x.json", "https://other/x.json"},
      {"https://h/p/", "file:///srv/x.json", "file:///srv/x.json"},
      {"https://h/p/", "mods/a://b", "mods/a://b"},
      {"https://h/p/", "C:\\x", "C:\\x"},
      {"https://h/p/", "c:/x", "c:/x"},
      {"https://h/p/", "\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"https://h/p/", "\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"https://h/p/", "\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
      {"https://h/p/", "profiles/x.json", "https://h/p/profiles/x.json"},
      {"https://h/p/", "./x", "https://h/p/./x"},
      {"https://h/p/", "../x", "https://h/p/../x"},
      {"b/", "/x", "b//x"},
      {"b/", "C:x", "b/C:x"},
      {"b/", "\\\\server", "b/\\\\server"},
      {"b/", "\\\\server\\", "b/\\\\server\\"},
      {"", "profiles/x.json", "profiles/x.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_url(c.base, c.url), c.full) << c.base << " + " << c.url;
}

TEST(Fetch, ReadsLocalFilesByPathAndFileUrl) {
  test::TempDir dir;
  dir.write("My Pack/index.json", "{\"id\":1}");
  std::string path = path_utf8(dir / "My Pack/index.json");
  HttpClient client = test_client();
  // The same file is named as a bare path, as a file address with a raw space, and with its first
  // space written as "%20". The folder "My Pack" makes sure there is a space to replace.
  for (const std::string& location : {path, "file://" + std::string(path), "file://" + path.substr(0, path.find(' ')) +
                                                                               "%20" + path.substr(path.find(' ') + 1)}) {
    Result<std::string> bytes = fetch_bytes(client, location);
    ASSERT_TRUE(bytes) << failure(bytes);
    EXPECT_EQ(*bytes, "{\"id\":1}") << location;
  }
}

TEST(Fetch, LocalReadFailuresNameThePath) {
  test::TempDir dir;
  FakeHttp server;
  std::string missing = path_utf8(dir / "none.json");
  // This address would reach a live server if the scheme were matched without regard to case; the
  // check that the server saw no request shows it was treated as a path.
  std::string upper = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/x";
  const struct {
    std::string location;
    std::string path;
  } cases[] = {
      {missing, missing},
      {"file://" + missing, missing},
      {"file://", ""},
      {upper, upper},
      {"File://" + missing, "File://" + missing},
  };
  HttpClient client = test_client();
  for (const auto& c : cases) {
    Result<std::string> r = fetch_bytes(client, c.location);
    ASSERT_FALSE(r) << c.location;
    EXPECT_EQ(r.error().links().size(), 2u) << failure(r);
    EXPECT_EQ(r.error().message(), "не удалось прочитать " + c.path);
    // rfind with position 0 matches at the start only, so this is a prefix check; the cause after
    // the colon depends on the system and isn't compared.
    EXPECT_EQ(error_chain(r.error()).rfind("не удалось прочитать " + c.path + ": ", 0), 0u) << failure(r);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(Fetch, RemoteStatuses) {
  FakeHttp server;
  // The 404's body never comes: waiting for it would end in a time-out.
  server.route("GET", "/404", Reply{.status = 404, .body = "missing", .cut_after = 0});
  server.route("GET", "/599", Reply{.status = 599, .body = "odd"});
  server.route("GET", "/304", Reply{.status = 304});
  server.route("GET", "/200", Reply{.body = "doc"});
  server.route("GET", "/204", Reply{.status = 204});
  // A 204 succeeds with an empty body, while a 304 counts as a failure like the 4xx and 5xx
  // statuses. A status without a known phrase still gives its number.
  const struct {
    std::string path;
    const char* body;  // null: fails with url + ": HTTP " + status
    const char* status;
  } cases[] = {
      {"/404", nullptr, "404 Not Found"},
      {"/599", nullptr, "599 <unknown status code>"},
      {"/304", nullptr, "304 Not Modified"},
      {"/200", "doc", nullptr},
      {"/204", "", nullptr},
  };
  HttpClient client = test_client();
  for (const auto& c : cases) {
    std::string url = server.url(c.path);
    Result<std::string> r = fetch_bytes(client, url);
    if (c.body) {
      ASSERT_TRUE(r) << failure(r);
      EXPECT_EQ(*r, c.body);
    } else {
      ASSERT_FALSE(r) << url;
      EXPECT_EQ(r.error().links().size(), 1u);
      EXPECT_EQ(r.error().message(), url + ": HTTP " + c.status);
    }
  }
}

TEST(Fetch, DecodesAGzipBody) {
  FakeHttp server;
  std::string doc;
  // Repetitive text of 2000 pieces, which gzip shrinks well, so compressed bytes passed through by
  // mistake couldn't equal it.
  for (int i = 0; i < 2000; ++i) doc += "{\"n\":" + std::to_string(i) + "},";
  server.route("GET", "/doc.json", Reply{.body = doc, .content_type = "application/json", .gzip = true});
  Result<std::string> r = fetch_bytes(test_client(), server.url("/doc.json"));
  ASSERT_TRUE(r) << failure(r);
  EXPECT_EQ(*r, doc);
}

TEST(Fetch, NoAnswerBeforeTheHeadIsNoConnection) {
  FakeHttp server;
  // Silent until the server stops: only the client's time-out ends the wait.
  server.route("GET", "/silent", Reply{.body = "late", .delay_head = std::chrono::hours(24)});
  HttpClient client = quick_client();
  const ClosedPort closed;
  // A server that accepts and stays silent and a port that nobody listens on must give the same
  // message, with no second link for the low-level cause.
  for (const std::string& url : {server.url("/silent"), closed.url("/x.json")}) {
    Result<std::string> r = fetch_bytes(client, url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().links().size(), 1u) << failure(r);
    EXPECT_EQ(r.error().message(), "нет связи с " + url + ": сервер не отвечает");
  }
}

TEST(Fetch, BrokenBodyGivesTheLayerErrorAlone) {
  FakeHttp server;
  std::string body(1000, 'q');
  // Both replies stop after 100 of 1000 bytes. The first keeps the connection open, so the client
  // has to give up by itself; the second closes it, which the client sees at once.
  server.route("GET", "/stall", Reply{.body = body, .cut_after = 100});
  server.route("GET", "/cut", Reply{.body = body, .cut_after = 100, .close_mid_body = true});
  // The stall ends only through the silence limit, which also runs while the
  // head is awaited: it is roomy enough that the head always comes first.
  HttpOptions options = test::roomy_http_options();
  options.read_timeout = 3000ms;
  HttpClient client = std::move(build_http_client(options)).value();
  for (const char* path : {"/stall", "/cut"}) {
    Result<std::string> r = fetch_bytes(client, server.url(path));
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().links().size(), 1u) << failure(r);
    // The head did arrive, so the error must not claim that there was no connection. It doesn't
    // name the address either.
    EXPECT_EQ(r.error().message().find("нет связи"), std::string::npos) << failure(r);
    EXPECT_EQ(r.error().message().find(server.url()), std::string::npos) << failure(r);
  }
}

TEST(Fetch, SlowButSteadyBodyNeverTimesOut) {
  FakeHttp server;
  // 4.4 s in all, more than the read timeout, but never more than 0.4 s
  // without data: a hiccup of 3.6 s would be needed to break it.
  server.route("GET", "/slow",
               Reply{.body = "aaaabbbbccccddddeeeeffffgggghhhhiiiijjjjkkkkllll", .piece_size = 4, .piece_delay = 400ms});
  HttpOptions options = test::roomy_http_options();
  // The limit applies to silence, not to the whole transfer: 48 bytes in pieces of 4 make 12
  // pieces with 11 gaps of 0.4 s. A limit on total time would fail here.
  options.read_timeout = 4000ms;
  Result<std::string> r = fetch_bytes(std::move(build_http_client(options)).value(), server.url("/slow"));
  ASSERT_TRUE(r) << failure(r);
  EXPECT_EQ(*r, "aaaabbbbccccddddeeeeffffgggghhhhiiiijjjjkkkkllll");
}

}  // namespace
}  // namespace arvolet::net

namespace arvolet::net {
namespace {

TEST(Fetch, StopsPastTheInMemoryCap) {
  FakeHttp server;
  // One byte over the cap is the smallest body that must be refused.
  server.route("GET", "/huge", Reply{.body = std::string(kMaxBodyInMemory + 1, 'h')});
  std::string url = server.url("/huge");
  Result<std::string> r = fetch_bytes(test_client(), url);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "ответ сервера слишком большой: " + url);
}

TEST(Fetch, CapAllowsExactlySixtyFourMebibytes) {
  // Starts one byte short, so "y" fills the cap exactly and is accepted. The next byte is refused
  // and must leave the body at its old size, not partly extended.
  std::string body(kMaxBodyInMemory - 1, 'x');
  EXPECT_TRUE(append_capped(body, "y", "u"));
  EXPECT_EQ(body.size(), kMaxBodyInMemory);
  auto over = append_capped(body, "z", "u");
  ASSERT_FALSE(over);
  EXPECT_EQ(error_chain(over.error()), "ответ сервера слишком большой: u");
  EXPECT_EQ(body.size(), kMaxBodyInMemory);
}

}  // namespace
}  // namespace arvolet::net
