/*
 * Exercises the HTTP client against real local servers, through its two entry points. get streams
 * a reply into hooks for the head, the length and the body pieces; send returns the whole reply as
 * a value. The tests fix which failures count as no connection, which are wrapped as other errors,
 * and which come from the caller's own hooks or abort flag. Sharing one client between copies and
 * threads is covered too, as is trust in a certificate made on the spot. Servers whose handlers
 * use local variables are declared after those variables, so that they are destroyed first.
 */
#include "common/net/http_client.h"

#include "common/files.h"

#include "support/httplib.h"
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/closed_port.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"

namespace arvolet::net {
namespace {

using namespace std::chrono_literals;
using test::FakeHttp;
using test::RecordedRequest;
using test::Reply;

// The roomy timings of the tests, or a read time-out `scale` (connect twice
// that) for the cases about time-outs, whose server then never answers.
HttpClient test_client(std::string extra_ca_pem = {}, std::optional<std::chrono::milliseconds> scale = {}) {
  HttpOptions options = test::roomy_http_options();
  if (scale) {
    // With a scale of 300 ms the client allows 600 ms to connect and 300 ms of silence.
    options.connect_timeout = 2 * *scale;
    options.read_timeout = *scale;
  }
  options.extra_ca_pem = std::move(extra_ca_pem);
  auto client = build_http_client(std::move(options));
  // EXPECT and not ASSERT, because an ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE(client) << (client ? "" : error_chain(client.error()));
  return std::move(client).value();
}

// A GET whose head and body are collected.
struct Got {
  Result<void> result = ok();
  // A list and not a single status, so a test can tell a head that was never reported from one
  // reported twice.
  std::vector<long> heads;
  std::string body;
};

// The hooks hold got by reference and run inside client.get, so what arrived before a failure is
// still in the result.
Got get(const HttpClient& client, const std::string& url) {
  Got got;
  GetHooks hooks;
  hooks.on_head = [&](long status) -> Result<void> {
    got.heads.push_back(status);
    return ok();
  };
  hooks.on_body = [&](std::string_view piece) -> Result<void> {
    got.body += piece;
    return ok();
  };
  got.result = client.get(url, hooks);
  return got;
}

std::string failure(const Result<void>& r) { return r ? "(succeeded)" : error_chain(r.error()); }

TEST(HttpClient, StatusTextHasTheStandardPhrases) {
  // Unassigned codes, those inside a known range such as 306 and 419 as well as 0 and 599, keep
  // their number and get a fixed placeholder phrase.
  const std::pair<long, const char*> cases[] = {
      {100, "100 Continue"},
      {103, "103 Early Hints"},
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {226, "226 IM Used"},
      {302, "302 Found"},
      {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {418, "418 I'm a teapot"},
      {425, "425 Too Early"},
      {451, "451 Unavailable For Legal Reasons"},
      {505, "505 HTTP Version Not Supported"},
      {511, "511 Network Authentication Required"},
      {306, "306 <unknown status code>"},
      {419, "419 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

TEST(HttpClient, SendsItsUserAgentAcceptAndGzipOffer) {
  FakeHttp server;
  server.route("GET", "/h", Reply{.body = "x"});
  HttpClient client = test_client();
  ASSERT_TRUE(get(client, server.url("/h")).result);
  std::vector<RecordedRequest> log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("user-agent"), "brakmoorarvolet/0.2.1");
  // Counting the header as well as reading it catches a second Accept line sent beside the
  // intended one.
  EXPECT_EQ(log[0].headers.count("accept"), 1u);
  EXPECT_EQ(log[0].header("accept"), "*/*");
  EXPECT_EQ(log[0].header("accept-encoding"), "gzip");
}

TEST(HttpClient, ReportsOnlyTheFinalHeadAfterRedirects) {
  FakeHttp server;
  // Covers a relative Location here and an absolute one in the next reply. The text "moved" must
  // not turn up in the collected body.
  server.route("GET", "/start", Reply{.status = 301, .headers = {{"Location", "/next"}}, .body = "moved"});
  server.route("GET", "/next", Reply{.status = 307, .headers = {{"Location", server.url("/final")}}});
  // The six bytes are sent as three pieces, so the body hook's pieces have to be joined in order.
  server.route("GET", "/final", Reply{.status = 203, .body = "abcdef", .piece_size = 2, .piece_delay = 20ms});
  Got got = get(test_client(), server.url("/start"));
  ASSERT_TRUE(got.result) << failure(got.result);
  EXPECT_EQ(got.heads, std::vector<long>{203});
  EXPECT_EQ(got.body, "abcdef");
}

TEST(HttpClient, FollowsTenRedirectsAndRefusesTheEleventh) {
  FakeHttp server;
  // /hop?n=K sends K more redirects before the document.
  server.route("GET", "/hop", test::Handler([](const RecordedRequest& r) {
                 // The query has the form "n=10"; skipping two characters leaves the number.
                 int left = std::stoi(r.query.substr(2));
                 if (left == 0) return Reply{.body = "done"};
                 return Reply{.status = 302, .headers = {{"Location", "/hop?n=" + std::to_string(left - 1)}}};
               }));
  HttpClient client = test_client();
  Got ten = get(client, server.url("/hop?n=10"));
  ASSERT_TRUE(ten.result) << failure(ten.result);
  EXPECT_EQ(ten.body, "done");

  std::string url = server.url("/hop?n=11");
  Got eleven = get(client, url);
  ASSERT_FALSE(eleven.result);
  EXPECT_EQ(eleven.result.error().links().size(), 2u);
  EXPECT_EQ(eleven.result.error().message(), "не удалось загрузить " + url);
  EXPECT_TRUE(eleven.heads.empty());
  // The first chain takes ten redirects and the final document, 11 requests. The second also makes
  // 11, for n=11 down to n=1, and stops at the redirect that n=1 sends back; n=0 is never asked
  // for. Together that is 22.
  EXPECT_EQ(server.count("/hop"), 10u + 1u + 11u);
}

TEST(HttpClient, ReportsTheBodyLengthOnlyWhenItIsTheDecodedOne) {
  FakeHttp server;
  Reply plain{.body = std::string(1000, 'a')};
  Reply gzipped = plain;
  gzipped.gzip = true;
  server.route("GET", "/plain", plain);
  server.route("GET", "/gzip", gzipped);
  server.route("GET", "/redirect", Reply{.status = 302, .headers = {{"Location", "/plain"}}, .body = "moved"});
  // For gzip the length on the wire counts compressed bytes, which would mislead anyone measuring
  // progress, so the hook gets no value. After a redirect it gets the 1000 of the final document,
  // not the 5 bytes of "moved".
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"/plain", 1000}, {"/gzip", std::nullopt}, {"/redirect", 1000}};
  HttpClient client = test_client();
  for (const auto& [path, expected] : cases) {
    // Collecting the calls in a list shows that the hook runs exactly once, even when it has no
    // length to give.
    std::vector<std::optional<std::uint64_t>> lengths;
    GetHooks hooks;
    hooks.on_length = [&](std::optional<std::uint64_t> n) { lengths.push_back(n); };
    EXPECT_TRUE(client.get(server.url(path), hooks)) << path;
    EXPECT_EQ(lengths, std::vector<std::optional<std::uint64_t>>{expected}) << path;
  }
}

TEST(HttpClient, OtherFailuresBeforeTheHeadAreWrapped) {
  FakeHttp server;
  server.route("GET", "/to-file", Reply{.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
  server.route("GET", "/to-ftp", Reply{.status = 301, .headers = {{"Location", "ftp://127.0.0.1/x"}}});
  HttpClient client = test_client();
  // Other schemes are refused both when asked for directly and when a redirect leads to them. The
  // last address has an unclosed bracket and can't be parsed.
  const std::string urls[] = {
      server.url("/to-file"), server.url("/to-ftp"), "file:///etc/hostname", "ftp://127.0.0.1:1/x", "http://[::1",
  };
  for (const std::string& url : urls) {
    Got got = get(client, url);
    ASSERT_FALSE(got.result) << url;
    // The message names the address that was asked for, not the one the redirect pointed to.
    EXPECT_EQ(got.result.error().message(), "не удалось загрузить " + url);
    EXPECT_EQ(got.result.error().links().size(), 2u) << failure(got.result);
    EXPECT_TRUE(got.heads.empty()) << url;
    EXPECT_EQ(got.body, "") << url;
  }
}

TEST(HttpClient, HookErrorsComeBackUnchanged) {
  FakeHttp server;
  // 200 pieces with a pause between them, so much of the body is still to come when a hook
  // refuses.
  server.route("GET", "/big", Reply{.body = std::string(200'000, 'b'), .piece_size = 1000, .piece_delay = 1ms});
  HttpClient client = test_client();

  bool body_seen = false;
  GetHooks refuse_head;
  // The error has two links so that the comparison would notice one lost or added on the way back.
  refuse_head.on_head = [](long) -> Result<void> { return Error::msg("не тот").wrap("отказ"); };
  refuse_head.on_body = [&](std::string_view) -> Result<void> {
    body_seen = true;
    return ok();
  };
  Result<void> r = client.get(server.url("/big"), refuse_head);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "отказ: не тот");
  // Refusing the head must end the transfer before any of the body is handed over.
  EXPECT_FALSE(body_seen);

  std::size_t pieces = 0;
  GetHooks refuse_body;
  refuse_body.on_body = [&](std::string_view) -> Result<void> {
    // Fails on the second piece, not the first, to show that the error is noticed in mid-stream
    // and that no further piece is delivered after it.
    if (++pieces == 2) return Error::cancelled();
    return ok();
  };
  r = client.get(server.url("/big"), refuse_body);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  // A single link means the cancellation wasn't wrapped, so callers can still recognise it.
  EXPECT_EQ(r.error().links().size(), 1u);
  EXPECT_EQ(pieces, 2u);
}

TEST(HttpClient, AbortFlagStopsAStalledTransfer) {
  FakeHttp server;
  server.route("GET", "/stall", Reply{.body = std::string(100, 's'), .cut_after = 10});
  HttpClient client = test_client();  // time-outs far away: only the flag may end it

  // Raised once the first bytes are in, so the transfer is surely stalled
  // in the body when it sees the flag.
  std::atomic<bool> abort{false};
  GetHooks hooks;
  hooks.abort = &abort;
  // The hook itself succeeds; it only raises the flag. The server then sends nothing more, so the
  // client has to notice the flag while no data is coming in.
  hooks.on_body = [&](std::string_view) -> Result<void> {
    abort = true;
    return ok();
  };
  std::string url = server.url("/stall");
  Result<void> r = client.get(url, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), "запрос " + url + " прерван");
}

TEST(HttpClient, CopiesReuseOneConnection) {
  FakeHttp server;
  server.route("GET", "/a", Reply{.body = "a"});
  server.route("GET", "/b", Reply{.body = "b"});
  HttpClient client = test_client();
  // The copy shares the original's connections, so three requests made one after another through
  // both need just one. Each must finish before the next starts, or a second connection would be
  // opened.
  HttpClient copy = client;
  EXPECT_EQ(get(client, server.url("/a")).body, "a");
  EXPECT_EQ(get(copy, server.url("/b")).body, "b");
  EXPECT_EQ(get(client, server.url("/a")).body, "a");
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpClient, ServesSixteenThreadsAtOnce) {
  constexpr int kThreads = 16;
  std::mutex mu;
  std::condition_variable all_in;
  int arrived = 0;
  FakeHttp server;  // stops before what its handler uses goes
  // Each answer waits until every request is in, so they truly overlap.
  server.route("GET", "/c", test::Handler([&](const RecordedRequest& r) {
                 std::unique_lock lock(mu);
                 // The last request to arrive wakes the others. The count is guarded by mu because
                 // handlers run at the same time.
                 if (++arrived == kThreads) all_in.notify_all();
                 // Bounded only so that a client that never overlaps fails
                 // rather than hangs; far inside the client's read time-out.
                 all_in.wait_for(lock, 60s, [&] { return arrived >= kThreads; });
                 // Mixes encodings across the threads by the length of the query: "0", "7" and
                 // "105" go out plain, while the two-digit ones from "14" to "98" are gzipped.
                 // State shared between transfers by mistake would garble a body.
                 return Reply{.body = "doc " + r.query, .gzip = r.query.size() % 2 == 0};
               }));
  HttpClient client = test_client();
  // Sized in advance so that each thread writes to its own element and the vector never moves. The
  // results are read only after the joins.
  std::vector<Got> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value; by reference, a thread could see a later number.
    threads.emplace_back([&, i] { results[i] = get(client, server.url("/c?" + std::to_string(i * 7))); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(results[i].result) << failure(results[i].result);
    EXPECT_EQ(results[i].body, "doc " + std::to_string(i * 7));
  }
  EXPECT_EQ(server.max_in_flight(), kThreads);
}

// A self-signed certificate for 127.0.0.1, made fresh for the test.
struct TestCert {
  std::string cert_pem;
  std::string key_pem;
};

// Takes over the BIO and frees it. The data pointer leads into the BIO's own memory, so the text
// is copied out first.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

TestCert make_test_cert() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero, so 2 means version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from a minute ago for an hour from now, so it is already in force when the client checks
  // it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  // The name belongs to the certificate: it is filled in place and must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("arvolet test"), -1,
                             -1, 0);
  // Issuer and subject are the same name, which is what makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // The tests connect by address, so the alternative name has to be an IP entry to match. CA:TRUE
  // lets the certificate serve as its own root.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers all the fields set above, so signing has to come last; a later change
  // would make it invalid.
  X509_sign(cert, key, EVP_sha256());
  BIO* cert_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cert_bio, cert);
  BIO* key_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  X509_free(cert);
  EVP_PKEY_free(key);
  // The PEM text is already in the BIOs, so freeing the certificate and key before this is fine;
  // bio_text frees the BIOs themselves.
  return {bio_text(cert_bio), bio_text(key_bio)};
}

TEST(HttpClient, TrustsOnlyItsRootsAndTheExtraOnes) {
  TestCert cert = make_test_cert();
  test::TempDir dir;
  // The server reads its certificate and key from files, so both are written to the temporary
  // directory first.
  httplib::SSLServer server(path_utf8(dir.write("cert.pem", cert.cert_pem)).c_str(),
                           path_utf8(dir.write("key.pem", cert.key_pem)).c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/tls", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  // Binding before the thread starts makes the port known here, where the address is put together.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/tls";
  {
    Got untrusted = get(test_client(), url);
    ASSERT_FALSE(untrusted.result);
    // A certificate that isn't trusted is reported as no connection, with the same text as an
    // unreachable server.
    EXPECT_EQ(error_chain(untrusted.result.error()), "нет связи с " + url + ": сервер не отвечает");

    // Same server and address as before; the extra root is the only difference, so it alone
    // explains the success.
    Got trusted = get(test_client(cert.cert_pem), url);
    EXPECT_TRUE(trusted.result) << failure(trusted.result);
    EXPECT_EQ(trusted.heads, std::vector<long>{200});
    EXPECT_EQ(trusted.body, "secret");
  }
  // listen_after_bind returns only once the server is stopped, so joining first would wait
  // forever.
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace arvolet::net

namespace arvolet::net {
namespace {

HttpRequest get_request(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClient, SendCarriesMethodHeadersAndBody) {
  FakeHttp server;
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    // Each method has its own route, and X-Seen echoes it, so the reply shows which route
    // answered.
    server.route(method, "/x", Reply{.status = 201, .headers = {{"X-Seen", method}}, .body = "ok"});
  }
  HttpClient client = test_client();
  struct Case {
    const char* method;
    std::optional<std::string> body;
  };
  // The PUT body is 3 << 20, or 3,145,728 bytes, to show that a large upload arrives whole and is
  // sent without an Expect header.
  for (const Case& c : {Case{"GET", {}}, Case{"POST", R"({"a":1})"}, Case{"PUT", std::string(3 << 20, 'p')},
                        Case{"PATCH", "{}"}, Case{"DELETE", {}}}) {
    HttpRequest request{.method = c.method, .url = server.url("/x"), .headers = {"Authorization: Bearer t"},
                        .body = c.body, .time_limit = {}};
    auto reply = client.send(request);
    ASSERT_TRUE(reply) << c.method << ": " << error_chain(reply.error());
    EXPECT_EQ(reply->status, 201);
    // The server sends "X-Seen" and the lookup uses lower case, so header names are matched
    // without regard to case. A null pointer would mean that the header is absent.
    ASSERT_NE(reply->header("x-seen"), nullptr);
    EXPECT_EQ(*reply->header("x-seen"), c.method);
    ASSERT_TRUE(reply->body);
    EXPECT_EQ(*reply->body, "ok");
    RecordedRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.header("authorization"), "Bearer t");
    EXPECT_EQ(seen.body, c.body.value_or(""));
    // The JSON content type is added only when there is a body; an absent header reads as empty
    // text here.
    EXPECT_EQ(seen.header("content-type"), c.body ? "application/json" : "") << c.method;
    EXPECT_EQ(seen.header("expect"), "") << c.method;
  }
}

TEST(HttpClient, SendTellsUnreachableFromOtherFailures) {
  const test::ClosedPort gone;
  const std::string dead = gone.url("/x");
  FakeHttp server;
  server.route("GET", "/to-file", Reply{.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
  server.route("GET", "/hang-up", Reply{.delay_head = std::chrono::hours(24)});
  HttpClient client = test_client();
  // Only the silent server needs a short time-out; the others answer.
  HttpClient quick = test_client({}, 300ms);

  // Starts at the opposite of the expected value, so a send that left it untouched would be
  // noticed. The argument is optional, as the first call shows.
  SendFailure why = SendFailure::Other;
  auto refused = client.send(get_request(dead));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_chain(refused.error()), "нет связи с " + dead + ": сервер не отвечает");
  ASSERT_FALSE(client.send(get_request(dead), &why));
  EXPECT_EQ(why, SendFailure::Unreachable);
  ASSERT_FALSE(quick.send(get_request(server.url("/hang-up")), &why));
  EXPECT_EQ(why, SendFailure::Unreachable);

  for (std::string url : {server.url("/to-file"), std::string("ftp://127.0.0.1:1/x")}) {
    // Preset to the wrong answer again, since the earlier calls left Unreachable here.
    why = SendFailure::Unreachable;
    auto other = client.send(get_request(url), &why);
    ASSERT_FALSE(other) << url;
    EXPECT_EQ(why, SendFailure::Other) << url;
    EXPECT_EQ(other.error().message(), "не удалось отправить запрос " + url);
  }
}

// The flag is raised while the server holds the head back, so only the flag
// can end the request before the test lets the server answer.
TEST(HttpClient, SendStopsOnItsAbortFlag) {
  std::atomic<bool> abort{false};
  std::mutex mu;
  std::condition_variable answered;
  bool may_answer = false;
  FakeHttp server;  // stops before what its handler uses goes
  server.route("POST", "/hold", test::Handler([&](const RecordedRequest&) {
                 // Runs on a server thread while the test's own thread is blocked in send, which
                 // is why the flag is atomic. Raising it here proves that the request had already
                 // reached the server.
                 abort = true;
                 std::unique_lock lock(mu);
                 answered.wait_for(lock, 60s, [&] { return may_answer; });
                 return Reply{.body = "late"};
               }));
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/hold");
  request.body = "{}";
  request.abort = &abort;
  SendFailure why = SendFailure::Unreachable;
  auto reply = test_client().send(request, &why);
  {
    // Setting the flag under the lock means the handler can't miss the wake-up between testing
    // may_answer and going to sleep. Without it the handler would hold the server for up to 60 s.
    std::lock_guard lock(mu);
    may_answer = true;
  }
  answered.notify_all();
  ASSERT_FALSE(reply);
  EXPECT_EQ(error_chain(reply.error()), "запрос " + request.url + " прерван");
  // A request that was stopped on purpose must not look like an unreachable server.
  EXPECT_EQ(why, SendFailure::Other);
}

TEST(HttpClient, SendKeepsAReplyWhoseBodyBrokeOff) {
  FakeHttp server;
  server.route("GET", "/cut", Reply{.status = 500, .body = std::string(10'000, 'c'), .cut_after = 100,
                                    .close_mid_body = true});
  // The head came through, so send succeeds and keeps the status, with the missing body shown as
  // an empty optional. A 500 isn't a failure here: judging the status is left to the caller. get
  // differs, as a body that breaks off there makes the whole call fail.
  auto reply = test_client().send(get_request(server.url("/cut")));
  ASSERT_TRUE(reply) << error_chain(reply.error());
  EXPECT_EQ(reply->status, 500);
  EXPECT_FALSE(reply->body);
}

}  // namespace
}  // namespace arvolet::net
