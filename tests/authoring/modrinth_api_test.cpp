#include "authoring/modrinth_api.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(ModrinthApi, LoaderNamesAndTheirJsonForm) {
  const struct {
    Loader loader;
    std::vector<std::string> names;
    std::string json;
  } cases[] = {
      {Loader::Vanilla, {}, "[]"},
      {Loader::Fabric, {"fabric"}, R"(["fabric"])"},
      {Loader::Quilt, {"quilt", "fabric"}, R"(["quilt","fabric"])"},
      {Loader::Forge, {"forge"}, R"(["forge"])"},
      {Loader::NeoForge, {"neoforge"}, R"(["neoforge"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modrinth_loaders(c.loader), c.names) << loader_text(c.loader);
    EXPECT_EQ(modrinth_loaders_json(c.loader), c.json) << loader_text(c.loader);
  }
}

}  // namespace
}  // namespace arvolet
