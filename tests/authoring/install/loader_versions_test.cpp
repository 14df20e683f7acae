#include "authoring/install/loader_versions.h"

#include <gtest/gtest.h>

#include "common/json/dom.h"
#include "common/json/record.h"

namespace arvolet {
namespace {

TEST(LoaderVersions, NeoForgePrefix) {
  struct Case {
    const char* mc;
    const char* prefix;
  } cases[] = {
      {"1.21.1", "21.1."}, {"1.21", "21.0."}, {"1.20.4", "20.4."},   {"26.1", "26.1.0."},
      {"26.1.2", "26.1.2."}, {"26", "26."},   {"26..1", "26..1."}, {"1.", ".0."},
  };
  for (const auto& c : cases) EXPECT_EQ(neoforge_prefix(c.mc), c.prefix) << c.mc;
}

TEST(LoaderVersions, CompareByNumbersBeforeTheDash) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"21.1.10", "21.1.9", 1},        // numeric, not textual
      {"21.1.77-beta", "21.1.77", 0},  // the suffix is not compared
      {"21.1", "21.1.0", -1},          // a prefix is the smaller
      {"1.2.x", "1.2.0", 0},           // not a number: 0
      {"+3", "3", 0},
      {"1..2", "1.0.2", 0},
      {"18446744073709551616", "0", 0},  // too large: 0
      {"18446744073709551615", "1", 1},
      {"20.4.80", "21.1.5", -1},
  };
  for (const auto& c : cases) {
    int got = compare_loader_versions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
  }
}

TEST(LoaderVersions, NeoForgeChoice) {
  using V = std::vector<std::string>;
  struct Case {
    V list;
    std::optional<std::string> chosen;
  } cases[] = {
      {{"21.1.5", "21.1.77", "21.1.80-beta", "21.2.1", "20.4.200"}, "21.1.77"},
      {{"21.1.80-beta", "21.1.81-beta"}, "21.1.81-beta"},
      {{"21.1.9", "21.1.10", "21.1.2-alpha"}, "21.1.10"},
      {{"21.1.3", "21.1.3-rc", "21.1.1"}, "21.1.3-rc"},  // equal keys keep the list's order
      {{"21.10.1", "20.1.1"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_neoforge_version(c.list, "1.21.1"), c.chosen);
}

TEST(LoaderVersions, FirstStableFabricOrQuiltLoader) {
  struct Case {
    const char* list;
    std::optional<std::string> chosen;
  } cases[] = {
      // the first stable one wins, not the highest
      {R"([{"loader":{"version":"0.16.0","stable":false}},{"loader":{"version":"0.15.7","stable":true}},
           {"loader":{"version":"0.16.1","stable":true}}])",
       "0.15.7"},
      // stable false skips a version without "beta"
      {R"([{"loader":{"version":"0.15.0","stable":false}}])", std::nullopt},
      // Quilt: no stable member, the version decides
      {R"([{"loader":{"version":"0.27.0-beta.1"}},{"loader":{"version":"0.26.4-pre.2"}},
           {"loader":{"version":"0.26.3"}}])",
       "0.26.3"},
      // a non-boolean stable does not count; elements that do not count are skipped
      {R"([1,"x",{"loader":{}},{"loader":{"version":5}},{"loader":[1]},{"loader":{"version":"1-beta","stable":"yes"}},
           {"loader":{"version":"1.0","stable":null}}])",
       "1.0"},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto list = json::parse_as<std::vector<json::Value>>(c.list);
    ASSERT_TRUE(list) << error_chain(list.error());
    EXPECT_EQ(choose_stable_loader(*list), c.chosen) << c.list;
  }
}

TEST(LoaderVersions, ForgePromotions) {
  ForgePromotions both{{{"1.20.1-recommended", "47.2.0"}, {"1.20.1-latest", "47.3.1"}, {"1.20-latest", "46.0.1"}}};
  EXPECT_EQ(forge_promoted_version(both, "1.20.1"), "47.2.0");
  EXPECT_EQ(forge_promoted_version(both, "1.20"), "46.0.1");
  EXPECT_EQ(forge_promoted_version(both, "1.19"), std::nullopt);
}

}  // namespace
}  // namespace arvolet
