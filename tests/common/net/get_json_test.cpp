/*
 * Checks get_json, which fetches a document and then reads it either into a record type or as an
 * untyped value. The two stages fail differently: an error from reading is wrapped with the
 * address, while one from fetching comes through as it was. A caller can thus tell a bad document
 * from a failed download by the outer message.
 */
#include <gtest/gtest.h>

#include "common/formats/pack_index.h"
#include "common/net/fetch.h"
#include "support/fake_http.h"
#include "support/http_options.h"
#include "support/temp_dir.h"

namespace arvolet::net {
namespace {

using test::FakeHttp;
using test::Reply;

HttpClient client() { return test::roomy_http_client(); }

// Sets just the status and body, leaving the rest of the reply at its defaults.
Reply with(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(GetJson, ReadsTypedRecordsAndUntypedValues) {
  FakeHttp server;
  server.route("GET", "/index.json", with(200, R"({"format":1,"name":"Пак","profiles":[]})"));
  auto index = get_json<PackIndex>(client(), server.url("/index.json"));
  ASSERT_TRUE(index) << error_chain(index.error());
  EXPECT_EQ(index->name, "Пак");
  // The same document is read again without a record type, so both kinds of target are held to one
  // input.
  auto value = get_json<json::Value>(client(), server.url("/index.json"));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("name")->as_string(), "Пак");

  test::TempDir dir;
  // White space before the document and a line break after it are allowed, unlike the stray "x" in
  // the error cases below.
  auto path = dir.write("index.json", " \n{\"format\":0,\"name\":\"local\",\"profiles\":[]}\r\n");
  auto local = get_json<PackIndex>(client(), "file://" + path.string());
  ASSERT_TRUE(local) << error_chain(local.error());
  EXPECT_EQ(local->name, "local");
}

TEST(GetJson, ReadingErrorsNameTheUrl) {
  FakeHttp server;
  server.route("GET", "/empty", with(204, ""));
  server.route("GET", "/trailing", with(200, R"({"format":1,"name":"n","profiles":[]} x)"));
  server.route("GET", "/wrong", with(200, R"({"format":1,"profiles":[]})"));
  struct Case {
    const char* path;
    const char* cause;
  } cases[] = {{"/empty", ""}, {"/trailing", "trailing characters at line 1 column"}, {"/wrong", "missing field `name`"}};
  for (const Case& c : cases) {
    std::string url = server.url(c.path);
    auto r = get_json<PackIndex>(client(), url);
    ASSERT_FALSE(r) << c.path;
    // Two links: the address outside and the reader's own message inside. The inner text is
    // searched for a part of it, so the full position need not be spelled out.
    ASSERT_EQ(r.error().links().size(), 2u) << error_chain(r.error());
    EXPECT_EQ(r.error().message(), "некорректный JSON: " + url);
    EXPECT_NE(r.error().links()[1].message.find(c.cause), std::string::npos) << error_chain(r.error());
  }
}

TEST(GetJson, FetchErrorsPassUnchanged) {
  FakeHttp server;
  // The body is valid JSON, so the failure can come only from the status.
  server.route("GET", "/gone", with(404, "{}"));
  auto r = get_json<json::Value>(client(), server.url("/gone"));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()), server.url("/gone") + ": HTTP 404 Not Found");
}

}  // namespace
}  // namespace arvolet::net
