#include "launcher/admin/modrinth_search.h"

#include <gtest/gtest.h>

#include "common/json/write.h"
#include "launcher/admin/modrinth_add.h"
#include "modrinth_fixture.h"

namespace arvolet {
namespace {

using test::Reply;

class ModrinthSearch : public test::ModrinthPackTest {
 protected:
  Result<std::vector<ModrinthHit>> search(std::string_view query, std::string_view kind, std::string_view id = "main") {
    return admin_modrinth_search(*state, id, query, kind, endpoints);
  }
  std::string search_url() const { return modrinth.root() + "/v2/search"; }
};

TEST_F(ModrinthSearch, QueryGoesOutByteForByte) {
  make_pack(Loader::Quilt);
  ASSERT_TRUE(search("a b", "mod"));
  ASSERT_TRUE(search("", "mod"));
  ASSERT_TRUE(search(" Ёж/+&=%* ", "mod"));
  const std::string facets =
      "facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.20.1%22%5D%2C"
      "%5B%22categories%3Aquilt%22%2C%22categories%3Afabric%22%5D%5D";
  EXPECT_EQ(modrinth.search_queries(),
            (std::vector<std::string>{"query=a+b&limit=24&index=relevance&" + facets,
                                      "query=&limit=24&index=relevance&" + facets,
                                      "query=+%D0%81%D0%B6%2F%2B%26%3D%25*+&limit=24&index=relevance&" + facets}));
}

TEST_F(ModrinthSearch, FacetGroupsByKindAndLoader) {
  const struct {
    Loader loader;
    const char* kind;
    std::string facets;
  } cases[] = {
      {Loader::Quilt, "mod",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:quilt","categories:fabric"]])"},
      {Loader::NeoForge, "mod", R"([["project_type:mod"],["versions:1.20.1"],["categories:neoforge"]])"},
      {Loader::Vanilla, "mod", R"([["project_type:mod"],["versions:1.20.1"]])"},
      {Loader::Forge, "shader", R"([["project_type:shader"],["versions:1.20.1"]])"},
      {Loader::Fabric, "resourcepack", R"([["project_type:resourcepack"],["versions:1.20.1"]])"},
  };
  for (const auto& c : cases) {
    make_pack(c.loader);
    ASSERT_TRUE(search("x", c.kind)) << c.kind;
    auto pairs = test::form_pairs(modrinth.search_queries().back());
    EXPECT_EQ(pairs.find("facets")->second, c.facets) << loader_text(c.loader) << " " << c.kind;
  }
}

TEST_F(ModrinthSearch, KindIsCheckedAfterThePack) {
  for (const char* kind : {"Mod", "mods", "shaders", "", "resourcepacks"}) {
    auto found = search("x", kind);
    ASSERT_FALSE(found) << kind;
    EXPECT_EQ(error_chain(found.error()), "неизвестный тип") << kind;
    auto missing = search("x", kind, "nope");
    ASSERT_FALSE(missing) << kind;
    EXPECT_TRUE(missing.error().message().starts_with("нет сборки nope")) << error_chain(missing.error());
  }
  EXPECT_TRUE(modrinth.search_queries().empty());
}

TEST_F(ModrinthSearch, FailuresAndRepliesWithoutHits) {
  const struct {
    const char* name;
    Reply reply;
    std::string error;  // after the URL; "" when the answer is []
    std::size_t links = 1;
  } cases[] = {
      {"503", Reply{503, {}, "busy", "text/plain"}, ": HTTP 503 Service Unavailable"},
      {"404", Reply{404, {}, "{}", "application/json"}, ": HTTP 404 Not Found"},
      {"HTML", Reply{200, {}, "<html>busy</html>", "text/html"}, "", 2},
      {"no hits", Reply{200, {}, R"({"total_hits":3})", "application/json"}, ""},
      {"hits not an array", Reply{200, {}, R"({"hits":{"a":1}})", "application/json"}, ""},
      {"not an object", Reply{200, {}, R"([{"project_id":"x"}])", "application/json"}, ""},
  };
  for (const auto& c : cases) {
    modrinth.search_reply(c.reply);
    auto found = search("q", "mod");
    const std::string url = search_url() + "?" + modrinth.search_queries().back();
    if (c.error.empty() && c.links == 1) {
      ASSERT_TRUE(found) << c.name << ": " << error_chain(found.error());
      EXPECT_TRUE(found->empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error().links().size(), c.links) << error_chain(found.error());
    if (c.links == 2) {
      // The decoding failure alone, over the JSON reader's message.
      EXPECT_EQ(found.error().message(), "некорректный JSON: " + url);
    } else {
      EXPECT_EQ(found.error().message(), "Modrinth недоступен: " + url + c.error) << c.name;
    }
  }
}

TEST_F(ModrinthSearch, NoConnectionIsModrinthUnavailableWithoutCauses) {
  std::string gone;
  {
    test::FakeHttp closed;
    gone = closed.url();
  }
  endpoints.modrinth = gone;
  auto found = search("q", "mod");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().links().size(), 1u);
  EXPECT_TRUE(found.error().message().starts_with("Modrinth недоступен: нет связи с " + gone + "/v2/search?query=q&"))
      << found.error().message();
  EXPECT_TRUE(found.error().message().ends_with(": сервер не отвечает")) << found.error().message();
}

TEST_F(ModrinthSearch, HitsReadFieldByField) {
  modrinth.search_reply(Reply{200, {}, R"({"hits":[
      {"project_id":"AANobbMI","title":"Sodium","description":"Fast","icon_url":"https://cdn/x.png","downloads":123},
      {"project_id":"b","title":"B","description":"","icon_url":"","downloads":12.5},
      {"project_id":"c","downloads":-1,"icon_url":null},
      {"project_id":7,"title":["t"],"description":{},"icon_url":5,"downloads":"9"},
      42,
      {"project_id":"d","downloads":18446744073709551615},
      {"project_id":"e","downloads":18446744073709551616}
    ],"offset":0,"total_hits":7})",
                              "application/json"});
  auto found = search("q", "mod");
  ASSERT_TRUE(found) << error_chain(found.error());
  json::Ordered rows = json::Ordered::array();
  for (const ModrinthHit& hit : *found) rows.push_back(modrinth_hit_to_json(hit));
  EXPECT_EQ(json::to_compact_text(rows),
            R"([{"projectId":"AANobbMI","title":"Sodium","description":"Fast","iconUrl":"https://cdn/x.png",)"
            R"("downloads":123,"added":false},)"
            R"({"projectId":"b","title":"B","description":"","iconUrl":null,"downloads":0,"added":false},)"
            R"({"projectId":"c","title":"","description":"","iconUrl":null,"downloads":0,"added":false},)"
            R"({"projectId":"","title":"","description":"","iconUrl":null,"downloads":0,"added":false},)"
            R"({"projectId":"","title":"","description":"","iconUrl":null,"downloads":0,"added":false},)"
            R"({"projectId":"d","title":"","description":"","iconUrl":null,"downloads":18446744073709551615,)"
            R"("added":false},)"
            R"({"projectId":"e","title":"","description":"","iconUrl":null,"downloads":0,"added":false}])");
}

TEST_F(ModrinthSearch, AddedWhicheverVersionThePackHolds) {
  // The search lists the project's newest version; the pack holds an older one.
  modrinth.project("sodium", "Sodium");
  test::FakeModVersion old;
  old.number = "0.4.0";
  modrinth.version("sodium", old);
  ASSERT_TRUE(admin_modrinth_add(*state, "main", "sodium", endpoints));
  modrinth.search_reply(Reply{200, {}, R"({"hits":[{"project_id":"iris"},{"project_id":"sodium"},{"project_id":""}]})",
                              "application/json"});
  auto found = search("q", "mod");
  ASSERT_TRUE(found) << error_chain(found.error());
  ASSERT_EQ(found->size(), 3u);
  EXPECT_FALSE((*found)[0].added);
  EXPECT_TRUE((*found)[1].added);
  EXPECT_FALSE((*found)[2].added);
  EXPECT_EQ(meta().modrinth.begin()->second.version, "0.4.0");
}

}  // namespace
}  // namespace arvolet
