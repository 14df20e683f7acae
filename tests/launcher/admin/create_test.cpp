#include "launcher/admin/create.h"

#include <gtest/gtest.h>

#include "common/json/write.h"
#include "support/fake_http.h"

namespace arvolet {
namespace {

using json::Ordered;

net::HttpClient client() {
  auto c = net::build_http_client({});
  EXPECT_TRUE(c);
  return *c;
}

net::Endpoints vendor_at(const std::string& base) {
  net::Endpoints e = net::endpoints_from_env([](std::string_view) { return std::nullopt; });
  e.vendor_meta = base;
  return e;
}

TEST(AdminVersions, ReleasesOnlyInTheVendorsOrderAtMost80) {
  test::FakeHttp server;
  Ordered versions = Ordered::array();
  std::vector<std::string> expected;
  const char* others[] = {"snapshot", "old_beta", "old_alpha", "Release", ""};
  for (int i = 0; i < 130; ++i) {
    const std::string id = "1." + std::to_string(200 - i);
    const std::string type = i % 3 == 1 ? others[i % 5] : "release";
    versions.push_back({{"id", id}, {"type", type}, {"url", "https://x/" + id + ".json"}, {"sha1", "0"}});
    if (type == "release" && expected.size() < 80) expected.push_back(id);
  }
  versions.push_back({{"id", "untyped"}, {"url", "https://x/u.json"}, {"sha1", "0"}});
  test::Reply list;
  list.body = json::to_compact_text(Ordered{{"latest", {{"release", "1.200"}}}, {"versions", versions}});
  server.route("GET", "/mc/game/version_manifest_v2.json", list);

  auto ids = admin_versions(client(), vendor_at(server.url()));
  ASSERT_TRUE(ids) << ids.error().debug();
  EXPECT_EQ(*ids, expected);
  ASSERT_EQ(expected.size(), 80u);  // and more releases than that were listed
}

TEST(AdminVersions, EmptyListAndFailures) {
  test::FakeHttp server;
  test::Reply empty;
  empty.body = R"({"versions":[]})";
  server.route("GET", "/mc/game/version_manifest_v2.json", empty);
  EXPECT_EQ(admin_versions(client(), vendor_at(server.url())).value(), std::vector<std::string>{});

  test::Reply broken;
  broken.body = R"({"versions":{}})";
  server.route("GET", "/mc/game/version_manifest_v2.json", broken);
  auto bad = admin_versions(client(), vendor_at(server.url()));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "некорректный JSON: " + server.url("/mc/game/version_manifest_v2.json"));

  auto missing = admin_versions(client(), vendor_at(server.url("/nothing")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_chain(missing.error()),
            server.url("/nothing/mc/game/version_manifest_v2.json") + ": HTTP 404 Not Found");
}

}  // namespace
}  // namespace arvolet
