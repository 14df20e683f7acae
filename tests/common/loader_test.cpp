/*
 * Checks that each loader's text, display name and parsed value agree, and that reading one from
 * JSON accepts the exact lower-case text alone.
 */
#include "common/loader.h"

#include <gtest/gtest.h>

#include "common/json/record.h"

namespace arvolet {
namespace {

TEST(Loader, TextsAndDisplayNames) {
  struct Case {
    Loader loader;
    std::string_view text, display;
  };
  // A display name raises just the first letter of the text, hence "Neoforge".
  const Case cases[] = {
      {Loader::Vanilla, "vanilla", "Vanilla"}, {Loader::Fabric, "fabric", "Fabric"},
      {Loader::Quilt, "quilt", "Quilt"},       {Loader::Forge, "forge", "Forge"},
      {Loader::NeoForge, "neoforge", "Neoforge"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loader_text(c.loader), c.text);
    EXPECT_EQ(loader_display_name(c.loader), c.display);
    EXPECT_EQ(parse_loader(c.text), c.loader);
  }
}

TEST(Loader, ReadsOnlyTheExactTexts) {
  EXPECT_EQ(json::parse_as<Loader>(R"("neoforge")").value(), Loader::NeoForge);
  // Other case, a leading space and values that aren't strings are refused, with an error that
  // gives the position in the document.
  for (std::string_view doc : {R"("Fabric")", R"("NeoForge")", R"(" forge")", R"("")", "3", "null"}) {
    auto r = json::parse_as<Loader>(doc);
    ASSERT_FALSE(r) << doc;
    EXPECT_NE(r.error().message().find("at line 1 column"), std::string::npos) << r.error().message();
  }
}

}  // namespace
}  // namespace arvolet
